// The links against real instrument-side programs: an E1381 sender written
// from the standard (over a pty pair made by socat, and over TCP) and the HL7
// library's mllp_send.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "dv/analyzers/hl7_receiver.h"
#include "dv/analyzers/link.h"
#include "dv/testing/temp_dir.h"
#include "link_events.h"

namespace dv::analyzers {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::EventLog;
using Events = std::vector<std::string>;

// Debian's interpreter, which has the serial and HL7 packages.
constexpr const char* kPython = "/usr/bin/python3";

// The sender's deliberate wrong checksum is reported once.
const Events kSenderResults = {
    "warning bad frame checksum",
    "results S-77|WBC|7.8|10^3/uL|N|20240301100000 S-77|FER|85|\xC2\xB5g/L|N|20240301100000"};

// Two linked pseudo-terminals, as a null-modem cable between two ports.
class PtyPair {
 public:
  // The two symlinks appear only once socat has opened both pseudo-terminals, so the constructor
  // polls for them, up to 1000 times 10 ms, about ten seconds. It gives up silently, and the test
  // has to ask ready() before it opens either end.
  PtyPair() : socat_({"socat", "pty,raw,echo=0,link=" + a(), "pty,raw,echo=0,link=" + b()}) {
    for (int i = 0; i < 1000 && !(fs::exists(a()) && fs::exists(b())); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string a() const { return (dir_.path / "a").string(); }
  std::string b() const { return (dir_.path / "b").string(); }
  bool ready() const { return fs::exists(a()) && fs::exists(b()); }
  // As if the adapter were pulled out.
  void unplug() {
    // The wait after the terminate makes sure socat is gone on return, so its ends of both
    // pseudo-terminals are closed by then.
    socat_.terminate();
    socat_.wait();
  }

 private:
  // Must stay declared before socat_: members are built in this order, and socat's arguments use
  // a() and b(), which read dir_. On destruction the directory likewise outlives the child that
  // has its links there.
  test_support::TempDir dir_;
  ChildProcess socat_;
};

// Finds a free port by trying to listen, starting at a number derived from the process id so that
// parallel test processes seldom collide: process 41234 starts at 30000 + 1234 = 31234. On success
// the link is moved into handle and its port returned. On failure the result is 0 and handle stays
// empty.
std::uint16_t listen_port(EventLog& log, std::optional<LinkHandle>& handle, const VendorProfile& profile) {
  for (std::uint16_t p = 30000 + static_cast<std::uint16_t>(::getpid() % 20000);; ++p) {
    auto h = start_link(TcpListen{"127.0.0.1", p, {}}, profile, log.sink());
    if (h) {
      handle.emplace(std::move(*h));
      return p;
    }
    // Only a taken port is worth another try. Any other error would come back on every port, and
    // the loop has no bound of its own.
    if (h.error().message != "Could not open connection: Address already in use") {
      ADD_FAILURE() << h.error().message;
      return 0;
    }
  }
}

TEST(InstrumentPeers, AstmSenderOverASerialLine) {
  PtyPair pair;
  ASSERT_TRUE(pair.ready()) << "socat did not make the pty pair";
  EventLog log;
  auto link = start_link(Serial{pair.a(), 9600, 8, "none", 1}, default_vendor_profile(), log.sink());
  ASSERT_TRUE(link) << link.error().message;

  // The port is ours alone now.
  auto second =
      start_link(Serial{pair.a(), 9600, 8, "none", 1}, default_vendor_profile(), [](const LinkEvent&) { return true; });
  ASSERT_FALSE(second);
  // Either text is a valid refusal: one names the exclusive lock, the other is the system's
  // wording for EBUSY.
  EXPECT_TRUE(second.error().message == "Could not open connection: Unable to acquire exclusive lock on serial port" ||
              second.error().message == "Could not open connection: Device or resource busy")
      << second.error().message;

  // The sender opens the far end of the pair, so what it writes to b arrives at the link on a.
  ChildProcess sender({kPython, E1381_SENDER, pair.b()});
  EXPECT_EQ(sender.wait(), 0);
  // Three events are due: connected, the checksum warning and the one results batch. The link
  // stays open after the sender exits, because the pty pair is still there.
  auto events = log.wait_for(3);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "connected " + pair.a());
  EXPECT_EQ(Events(events.begin() + 1, events.begin() + 3), kSenderResults);

  // Pulling the adapter ends the link for good.
  pair.unplug();
  // The range below runs to the end of the log, so it also fails if anything besides the warning
  // and the disconnect was reported.
  events = log.wait_for(5);
  EXPECT_EQ(Events(events.begin() + 3, events.end()),
            (Events{"warning Broken pipe", "disconnected " + pair.a()}));
  // The disconnect event can be seen before the worker has finished, so running() gets up to a
  // second to turn false.
  for (int i = 0; i < 100 && link->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(link->running());
}

TEST(InstrumentPeers, AstmSenderOverTcp) {
  EventLog log;
  std::optional<LinkHandle> link;
  const std::uint16_t port = listen_port(log, link, default_vendor_profile());
  ChildProcess sender({kPython, E1381_SENDER, "socket://127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(sender.wait(), 0);
  auto events = log.wait_for(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(events[0].starts_with("connected 127.0.0.1:"));
  EXPECT_EQ(Events(events.begin() + 1, events.begin() + 3), kSenderResults);
  EXPECT_EQ(events[3], "dis" + events[0]);
}

TEST(InstrumentPeers, AstmSenderSendsARefusedFinalFrameAgainAndItIsStoredOnce) {
  EventLog log;
  // Set before the link exists, so the first two batches held for a reply are certain to be the
  // refused ones.
  log.refuse(2);
  std::optional<LinkHandle> link;
  const std::uint16_t port = listen_port(log, link, default_vendor_profile());
  ChildProcess sender({kPython, E1381_SENDER, "socket://127.0.0.1:" + std::to_string(port), "2"});
  EXPECT_EQ(sender.wait(), 0);
  auto events = log.wait_for(6);
  // One connect, one warning, three offers of the same batch and one disconnect. The log records a
  // batch before answering it, so refused offers count too.
  ASSERT_EQ(events.size(), 6u);
  // Offered three times, refused twice: the third offer is the one stored.
  EXPECT_EQ(events[1], kSenderResults[0]);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(events[i], kSenderResults[1]);
  EXPECT_EQ(events[5], "dis" + events[0]);
}

TEST(InstrumentPeers, Hl7MllpSendGetsOurAcknowledgment) {
  VendorProfile profile;
  profile.protocol = AnalyzerProtocol::hl7;
  EventLog log;
  std::optional<LinkHandle> link;
  const std::uint16_t port = listen_port(log, link, profile);

  test_support::TempDir dir;
  const fs::path message = dir.path / "message.hl7", reply = dir.path / "reply.txt";
  // The stream is a temporary that is flushed and closed at the end of this statement, so the file
  // is complete before mllp_send starts reading it.
  std::ofstream(message, std::ios::binary)
      << mllp_wrap("MSH|^~\\&|ANALYZER|LAB1|||20240301100000||ORU^R01|47|P|2.3.1\r"
                   "OBR|1||S1\rOBX|1|NM|GLU^Glucose||98|mg/dL||N|||F|||20240301100000\r");
  ChildProcess sender({"mllp_send", "-p", std::to_string(port), "-f", message.string(), "127.0.0.1"},
                      reply.string());
  ASSERT_EQ(sender.wait(), 0);

  std::stringstream got;
  got << std::ifstream(reply, std::ios::binary).rdbuf();
  std::string ack = got.str();
  // Everything but the time of the reply (MSH-7) is fixed.
  const std::size_t time_at = std::string("\x0bMSH|^~\\&|LIS|LAB|ANALYZER|LAB1|").size();
  // The time is 14 digits, YYYYMMDDHHMMSS, starting at offset 32, right after the fixed prefix.
  // Checking the size first keeps a short or empty reply from making replace throw.
  ASSERT_GT(ack.size(), time_at + 14);
  ack.replace(time_at, 14, "TIME");
  // The MLLP frame ends at the 0x1C 0x0D pair; the newline after it is not part of the frame.
  EXPECT_EQ(ack, "\x0bMSH|^~\\&|LIS|LAB|ANALYZER|LAB1|TIME||ACK^R01|ACK47|P|2.3.1\rMSA|AA|47\r\x1c\r\n");
  auto events = log.wait_for(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "results S1|GLU|98|mg/dL|N|20240301100000");
}

}  // namespace
}  // namespace dv::analyzers
