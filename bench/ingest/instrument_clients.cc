/*
 * Plays analyzers that push result messages into a listening port and measures how long each waits
 * for its acknowledgment. Both senders open one connection, fill messages from the samples in
 * turn, and read the reply to one message before building the next. A failed connect, send or read
 * ends the run with the failure text, keeping the times gathered so far, while a refusal is only
 * counted and the run goes on.
 */
#include "instrument_clients.h"

#include <chrono>

#include "dv/analyzers/astm_receiver.h"
#include "dv/analyzers/hl7_receiver.h"
#include "loopback_link.h"

namespace dv::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

InstrumentRun send_hl7(std::uint16_t port, const std::vector<BenchSample>& samples, int messages, int results,
                       int first_id) {
  InstrumentRun run;
  LoopbackLink link(port, 60);
  if (!link.connected()) return run.failure = "cannot connect", run;
  for (int m = 0; m < messages; ++m) {
    // The samples are reused in a circle: with 3 samples, m = 3 takes the first again. The list
    // must not be empty.
    const BenchSample& s = samples[static_cast<std::size_t>(m) % samples.size()];
    const std::string id = std::to_string(first_id + m);
    std::string text =
        "MSH|^~\\&|BENCH|LAB1|||20250102100000||ORU^R01|" + id + "|P|2.3.1\rOBR|1||" + s.sample_no + "\r";
    for (int r = 0; r < results; ++r) {
      // Codes repeat when results outnumber them: 20 results over 5 codes name each code four
      // times, with values 90 to 109.
      text += "OBX|" + std::to_string(r + 1) + "|NM|" + s.codes[static_cast<std::size_t>(r) % s.codes.size()] + "||" +
              std::to_string(90 + r) + "|mg/dL||N|||F|||20250102100000\r";
    }
    const auto started = Clock::now();
    if (!link.send_all(analyzers::mllp_wrap(text))) return run.failure = "send failed", run;
    const std::string ack = link.read_until("\x1c\r");
    if (ack.empty()) return run.failure = "no acknowledgment", run;
    // The carriage returns on both sides tie the AA to a whole segment and the whole ID, so an
    // answer to message 12 does not pass for message 1. Any other reply counts as refused.
    if (ack.find("\rMSA|AA|" + id + "\r") != std::string::npos) {
      run.ack_ms.push_back(ms_since(started));
    } else {
      ++run.refused;
    }
  }
  return run;
}

InstrumentRun send_astm(std::uint16_t port, const std::vector<BenchSample>& samples, int messages, int results,
                        int first_id) {
  InstrumentRun run;
  LoopbackLink link(port, 60);
  if (!link.connected()) return run.failure = "cannot connect", run;
  // The frame number wraps after 7, so the eighth record is sent as frame 0. The checksum covers
  // the number through ETX, not the leading STX.
  const auto frame = [](int number, const std::string& record) {
    std::string body = std::to_string(number % 8) + record + "\r\x03";
    return "\x02" + body + analyzers::astm_checksum(body) + "\r\n";
  };
  for (int m = 0; m < messages; ++m) {
    const BenchSample& s = samples[static_cast<std::size_t>(m) % samples.size()];
    // Each message its own control ID, as instruments number theirs: the
    // same sample's results sent again are a new message.
    std::vector<std::string> records = {"H|\\^&|" + std::to_string(first_id + m) + "||Bench^1", "P|1",
                                        "O|1|" + s.sample_no + "||^^^CBC|R"};
    for (int r = 0; r < results; ++r) {
      records.push_back("R|" + std::to_string(r + 1) + "|^^^" + s.codes[static_cast<std::size_t>(r) % s.codes.size()] +
                        "^1|" + std::to_string(90 + r) + "|mg/dL||N||F||||20250102100000");
    }
    records.push_back("L|1|N");
    const auto started = Clock::now();
    if (!link.send_all("\x05") || link.read_byte() != analyzers::astm::ACK) return run.failure = "ENQ refused", run;
    char last = '\0';
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!link.send_all(frame(static_cast<int>(i) + 1, records[i]))) return run.failure = "send failed", run;
      last = link.read_byte();
      if (last == '\0') return run.failure = "no reply", run;
      // Anything but ACK ends the message; the frame is not sent again.
      if (last != analyzers::astm::ACK) break;
    }
    // last is ACK here only if every frame, the terminator's included, was acknowledged.
    if (last == analyzers::astm::ACK) {
      run.ack_ms.push_back(ms_since(started));
    } else {
      ++run.refused;
    }
    // EOT also follows a refusal, closing this transfer before the next ENQ. It is outside the
    // measured time.
    if (!link.send_all("\x04")) return run.failure = "send failed", run;
  }
  return run;
}

}  // namespace dv::bench
