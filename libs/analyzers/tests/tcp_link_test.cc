// The TCP listener link with a plain client: events, peer checks, one peer at
// a time, and stopping in every state.
#include <gtest/gtest.h>

#include <thread>

#include "dv/analyzers/hl7_receiver.h"
#include "dv/analyzers/link.h"
#include "link_events.h"
#include "tcp_client.h"

namespace dv::analyzers {
namespace {

using testing::EventLog;
using testing::TcpClient;
using Events = std::vector<std::string>;

VendorProfile hl7_profile() {
  VendorProfile p;
  p.protocol = AnalyzerProtocol::hl7;
  return p;
}

const std::string kGlucoseText =
    "MSH|^~\\&|ANALYZER|LAB1|||20240301100000||ORU^R01|47|P|2.3.1\rOBR|1||S1\r"
    "OBX|1|NM|GLU||98|mg/dL||N|||F|||20240301100000\r";
const std::string kGlucoseMessage = mllp_wrap(kGlucoseText);

// A listening link together with its log. The log is declared before the handle so that it is
// destroyed last, as the sink given to the worker points into it.
struct Link {
  EventLog log;
  std::uint16_t port = 0;
  std::optional<LinkHandle> handle;

  explicit Link(std::vector<std::string> peers = {}, std::string bind = "127.0.0.1") {
    // Port 0 would give the worker an unknown port; take a free one first.
    for (std::uint16_t p = 20000 + static_cast<std::uint16_t>(::getpid() % 20000); !handle; ++p) {
      auto h = start_link(TcpListen{bind, p, peers}, hl7_profile(), log.sink());
      if (h) {
        handle.emplace(std::move(*h));
        port = p;
      } else if (h.error().message != "Could not open connection: Address already in use") {
        ADD_FAILURE() << h.error().message;
        return;
      }
    }
  }
};

TEST(TcpLink, ServesAPeerAndAcknowledges) {
  Link link;
  TcpClient client(link.port);
  ASSERT_TRUE(client.connected());
  client.send(kGlucoseMessage);
  // The link keeps the connection open after replying, so the read needs an exact length or it
  // would wait for ever. An acknowledgment built with time 0 has the same size as the real one
  // because the time field has a fixed width.
  const std::string ack = client.receive(mllp_wrap(hl7_ack(kGlucoseText, "47", "AA", 0)).size());
  EXPECT_TRUE(ack.starts_with("\x0bMSH|^~\\&|LIS|LAB|ANALYZER|LAB1|")) << ack;
  EXPECT_TRUE(ack.ends_with("||ACK^R01|ACK47|P|2.3.1\rMSA|AA|47\r\x1c\r")) << ack;
  // Read before close(), which drops the descriptor that the local port is looked up from.
  const std::string peer = "127.0.0.1:" + std::to_string(client.local_port());
  client.close();
  EXPECT_EQ(link.log.wait_for(3), (Events{"connected " + peer, "results S1|GLU|98|mg/dL|N|20240301100000",
                                          "disconnected " + peer}));
  // A peer leaving ends only its connection; the listener runs on until it is stopped.
  EXPECT_TRUE(link.handle->running());
  link.handle->stop_and_join();
  EXPECT_FALSE(link.handle->running());
}

TEST(TcpLink, TheAcknowledgmentWaitsForTheStoreAndARefusedBatchIsAnsweredAR) {
  Link link;
  const std::size_t ack_size = mllp_wrap(hl7_ack(kGlucoseText, "47", "AA", 0)).size();
  TcpClient client(link.port);
  link.log.wait_for(1);
  // The hold and the refusal are both in place before the message is sent, otherwise the sink
  // could answer it as stored at once.
  link.log.hold();
  link.log.refuse(1);
  client.send(kGlucoseMessage);
  // The sink records the batch before it blocks on the hold, so this returns while the reply is
  // still pending.
  link.log.wait_for(2);
  // Gives an acknowledgment sent too early time to arrive and be caught by the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(client.receive_now(), "");  // nothing until the store answers
  link.log.release();
  const std::string refused = client.receive(ack_size);
  EXPECT_TRUE(refused.ends_with("||ACK^R01|ACK47|P|2.3.1\rMSA|AR|47\r\x1c\r")) << refused;
  // The instrument sends it again and this time it is stored.
  client.send(kGlucoseMessage);
  // The single refusal was used up by the first offer, so the same message is now answered AA.
  const std::string accepted = client.receive(ack_size);
  EXPECT_TRUE(accepted.ends_with("||ACK^R01|ACK47|P|2.3.1\rMSA|AA|47\r\x1c\r")) << accepted;
  EXPECT_EQ(link.log.wait_for(3).size(), 3u);
}

TEST(TcpLink, AResetConnectionIsReportedAndTheListenerGoesOn) {
  Link link;
  {
    TcpClient client(link.port);
    client.send("\x0b" "MSH|");
    // The reset must hit a connection the link is already serving, in the middle of an unfinished
    // message, so the test waits for the connected event first.
    link.log.wait_for(1);
    client.reset();
  }
  auto events = link.log.wait_for(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "warning Connection reset by peer");
  EXPECT_TRUE(events[2].starts_with("disconnected 127.0.0.1:"));
  TcpClient again(link.port);
  again.send(kGlucoseMessage);
  EXPECT_FALSE(again.receive(1).empty());
}

// Entries are compared as written: a host name does not admit this client, nor does its own
// address with a leading space. In the last row the second entry matches, so one match anywhere in
// the list is enough.
TEST(TcpLink, OnlyAllowedPeersAreServed) {
  struct Case {
    std::vector<std::string> peers;
    bool admitted;
  };
  for (const auto& c : {Case{{"192.168.1.50"}, false}, Case{{"analyzer.local"}, false},
                        Case{{" 127.0.0.1"}, false}, Case{{"192.168.1.50", "127.0.0.1"}, true}}) {
    Link link(c.peers);
    // Connecting succeeds even for a refused peer, because the kernel completes the handshake
    // before the link looks at the address. The refusal therefore shows only in the log and in the
    // early close.
    TcpClient client(link.port);
    auto first = link.log.wait_for(1);
    ASSERT_FALSE(first.empty());
    if (c.admitted) {
      EXPECT_TRUE(first[0].starts_with("connected 127.0.0.1:")) << first[0];
    } else {
      EXPECT_EQ(first[0], "warning rejected connection from 127.0.0.1");
      EXPECT_EQ(client.receive(1), "");  // closed without a byte read
    }
  }
}

TEST(TcpLink, ASecondPeerWaitsForTheFirst) {
  Link link;
  TcpClient first(link.port);
  link.log.wait_for(1);
  // The kernel completes this connection in the listen queue and buffers the message sent on it,
  // so both are ready when the link turns to the second peer.
  TcpClient second(link.port);
  second.send(kGlucoseMessage);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(link.log.events().size(), 1u);  // nothing from the second yet
  first.close();
  // The order proves the hand-over: the first peer's disconnect comes before the second's connect,
  // and the buffered message is then decoded without being sent again.
  auto events = link.log.wait_for(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(events[1].starts_with("disconnected"));
  EXPECT_EQ(events[2], "connected 127.0.0.1:" + std::to_string(second.local_port()));
  EXPECT_EQ(events[3], "results S1|GLU|98|mg/dL|N|20240301100000");
}

TEST(TcpLink, StoppingWithAPeerConnectedEndsWithoutAWarning) {
  Link link;
  TcpClient client(link.port);
  link.log.wait_for(1);
  link.handle->stop_and_join();
  // No waiting is needed: once stop_and_join() returns, the worker has finished and can log
  // nothing more.
  auto events = link.log.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].starts_with("disconnected 127.0.0.1:"));
}

TEST(TcpLink, APeerThatStopsReadingDoesNotHoldTheStop) {
  Link link;
  // A small receive buffer on the client side fills after few acknowledgments, so the link's send
  // blocks sooner.
  TcpClient client(link.port, 4096);
  // Many small messages whose acknowledgments the client never reads, until
  // the link's replies fill both sockets' buffers and its send waits.
  std::string flood;
  // The messages hold an MSH segment only, without results, so they add nothing to the log and the
  // final count stays at connected plus disconnected.
  for (int i = 0; i < 4000; ++i) flood += mllp_wrap("MSH|^~\\&|A|B|||||ORU^R01|" + std::to_string(i) + "|P|2.3.1\r");
  // Sent from a second thread because this send blocks as well once the link stops reading; on the
  // main thread the stop would never be reached.
  std::thread instrument([&] {
    for (int i = 0; i < 40; ++i) client.send(flood);
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  link.handle->stop_and_join();
  instrument.join();  // our side closed, so the client's send fails and returns
  auto events = link.log.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events.back().starts_with("disconnected")) << events.back();
}

TEST(TcpLink, OpenFailures) {
  Link busy;
  // The first link still holds the port, so this open has to fail in start_link itself and not
  // later through an event.
  auto again = start_link(TcpListen{"127.0.0.1", busy.port, {}}, hl7_profile(), [](const LinkEvent&) { return true; });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ApiError::validation("Could not open connection: Address already in use"));

  // Listening beyond this computer needs the analyzer's address.
  auto open_to_all = start_link(TcpListen{"0.0.0.0", 0, {}}, hl7_profile(), [](const LinkEvent&) { return true; });
  ASSERT_FALSE(open_to_all);
  EXPECT_EQ(open_to_all.error(),
            ApiError::validation("Add the analyzer's address to Allowed peers before listening on the network"));
  // Naming one allowed peer is enough to listen on every interface. The handle is a temporary, so
  // the link is gone again at the end of the statement.
  EXPECT_TRUE(
      start_link(TcpListen{"0.0.0.0", 0, {"192.168.1.50"}}, hl7_profile(), [](const LinkEvent&) { return true; }));
  // An empty peer list is accepted here since localhost is reachable from this computer only.
  EXPECT_TRUE(start_link(TcpListen{"localhost", 0, {}}, hl7_profile(), [](const LinkEvent&) { return true; }));
}

}  // namespace
}  // namespace dv::analyzers
