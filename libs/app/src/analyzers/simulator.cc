#include "dv/app/analyzers/simulator.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "dv/analyzers/astm_receiver.h"
#include "dv/analyzers/hl7_receiver.h"
#include "dv/app/analyzers/analyzer_store.h"
#include "dv/app/analyzers/ingest.h"
#include "dv/core/unicode.h"

namespace dv::analyzers {
namespace {

constexpr std::size_t kFramePiece = 240;

char digit(int n) { return static_cast<char>('0' + n); }

// Each record with its CR cut into pieces of at most 240 bytes; frame numbers
// run 1..7, 0, 1 … across the whole transmission.
std::string astm_frames(const std::vector<std::string>& records) {
  std::string out(1, '\x05');
  int number = 1;
  for (const auto& record : records) {
    const std::string text = record + "\r";
    for (std::size_t at = 0; at < text.size(); at += kFramePiece) {
      const bool last = at + kFramePiece >= text.size();
      std::string body(1, digit(number));
      body += text.substr(at, kFramePiece);
      body += last ? '\x03' : '\x17';
      out += '\x02';
      out += body;
      out += astm_checksum(body);
      out += "\r\n";
      number = (number + 1) % 8;
    }
  }
  out += '\x04';
  return out;
}

}  // namespace

std::string build_astm_sample_message(std::string_view sample_no, std::string_view t) {
  const std::string s(sample_no), time(t);
  return astm_frames({
      "H|\\^&|||Teskora^Simulator||||||||E1394-97",
      "P|1",
      "O|1|" + s + "||^^^CBC|R",
      "R|1|^^^WBC^1|7.8|10^3/uL|4.0-11.0|N||F||||" + time,
      "R|2|^^^HGB^1|13.4|g/dL|12.0-16.0|N||F||||" + time,
      "R|3|^^^PLT^1|245|10^3/uL|150-410|N||F||||" + time,
      "L|1|N",
  });
}

std::string build_hl7_sample_message(std::string_view sample_no, std::string_view t) {
  const std::string s(sample_no), time(t);
  const std::string message = "MSH|^~\\&|SIM|Teskora|||" + time + "||ORU^R01|SIM" + time + "|P|2.3.1\r" +
                              "OBR|1||" + s + "\r" + "OBX|1|NM|GLU||98|mg/dL||N|||F|||" + time + "\r";
  return mllp_wrap(message);
}

Result<void> check_simulated_sample_no(std::string_view sample_no) {
  for (unsigned char c : sample_no) {
    if (c < 0x20 || c == 0x7F) {
      return std::unexpected(ApiError::validation("Sample number cannot contain control characters"));
    }
  }
  return {};
}

Result<std::uint64_t> run_simulate_analyzer(storage::Database& db, const storage::WriterIdentity& system,
                                            const Uuid& analyzer_id, std::string_view sample_no, std::int64_t now_ms) {
  AnalyzerRow analyzer;
  {
    auto g = DV_TRY(storage::lock_database(db));
    analyzer = DV_TRY(get_analyzer(g, analyzer_id));
  }  // ingest takes the lock again: it is not re-entrant
  const VendorProfile profile = DV_TRY(parse_analyzer_config(analyzer.profile, analyzer.transport)).first;
  const std::string_view s = trim(sample_no);
  DV_TRY(check_simulated_sample_no(s));
  // The time as the lab's clock shows it, whatever the host's zone: ingest
  // reads instrument times as lab time.
  const std::string t = lab_timestamp_text(now_ms);
  const std::string message =
      profile.protocol == AnalyzerProtocol::hl7 ? build_hl7_sample_message(s, t) : build_astm_sample_message(s, t);
  const ManualClock clock(now_ms);
  auto decoder = decoder_for(profile, clock);
  // Every result of the transmission goes into one batch; the replies that
  // would wait for it go nowhere.
  std::vector<InstrumentResult> results;
  for (DecodeOutput out = decoder->feed(message);; out = decoder->confirm()) {
    std::ranges::move(out.results, std::back_inserter(results));
    std::ranges::move(out.pending, std::back_inserter(results));
    if (out.pending.empty()) break;
  }
  return ingest_results(db, system, analyzer_id, results);
}

}  // namespace dv::analyzers
