/*
 * Checks address parsing and printing, then runs TcpListener and TcpConnection over real loopback
 * sockets. The client side is a bare descriptor, so a test can close it normally, reset it or
 * leave it unread. The connection tests share one path: listen on port 0, connect to the port
 * reported by local_address, then take the connection with accept_one.
 */
#include "dv/platform/tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace dv::platform {
namespace {

TEST(IpAddress, ParsesOnlyLiteralAddresses) {
  struct Case {
    const char* text;
    const char* parsed;  // nullptr: not an address
    bool loopback;
  };
  for (auto c : {
           Case{"192.168.1.50", "192.168.1.50", false},
           Case{"127.0.0.1", "127.0.0.1", true},
           Case{"127.8.0.1", "127.8.0.1", true},
           Case{"::1", "::1", true},
           Case{"fe80::1", "fe80::1", false},
           Case{"::ffff:127.0.0.1", "::ffff:127.0.0.1", false},
           Case{" 192.168.1.50", nullptr, false},
           Case{"analyzer.local", nullptr, false},
           Case{"", nullptr, false},
       }) {
    auto ip = IpAddress::parse(c.text);
    if (!c.parsed) {
      EXPECT_FALSE(ip) << c.text;
      continue;
    }
    ASSERT_TRUE(ip) << c.text;
    EXPECT_EQ(ip->text(), c.parsed);
    EXPECT_EQ(ip->is_loopback(), c.loopback) << c.text;
  }
  EXPECT_NE(*IpAddress::parse("127.0.0.1"), *IpAddress::parse("::ffff:127.0.0.1"));
  // The brackets keep the port's colon apart from those within an IPv6 address.
  EXPECT_EQ((SocketAddress{*IpAddress::parse("::1"), 4001}.text()), "[::1]:4001");
  EXPECT_EQ((SocketAddress{*IpAddress::parse("10.0.0.2"), 4001}.text()), "10.0.0.2:4001");
}

// A nonzero rcvbuf must be set before connect, because the TCP window scale is settled during the
// handshake; 0 keeps the system's default.
int connect_to(std::uint16_t port, int rcvbuf = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

TcpConnection accept_one(TcpListener& l) {
  for (;;) {
    // An idle result only means that 200 ms passed without a connection, so the loop asks again.
    auto got = l.accept(200);
    if (auto* c = std::get_if<TcpConnection>(&got)) return std::move(*c);
  }
}

TEST(TcpListener, BusyPortAndUnknownHost) {
  auto first = TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(first) << first.error();
  // Port 0 let the kernel pick a free port; the second listener asks for that very number.
  auto second = TcpListener::open("127.0.0.1", first->local_address().port);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Address already in use");
  // The .invalid domain is reserved and does not resolve.
  EXPECT_FALSE(TcpListener::open("no-such-host.invalid", 0));
}

TEST(TcpListener, ServesOneConnection) {
  auto listener = TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  EXPECT_TRUE(std::holds_alternative<AcceptIdle>(listener->accept(10)));
  const int client = connect_to(listener->local_address().port);
  TcpConnection conn = accept_one(*listener);
  EXPECT_EQ(conn.peer().ip.text(), "127.0.0.1");

  ASSERT_EQ(::write(client, "hi", 2), 2);
  auto got = conn.receive(4096, 2000);
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  EXPECT_EQ(std::get<std::string>(got), "hi");
  std::atomic<bool> stop{false};
  ASSERT_TRUE(conn.send_all("ok", stop));
  char buf[2];
  ASSERT_EQ(::read(client, buf, 2), 2);
  ::close(client);
  // An orderly close arrives as the end of the stream, unlike the reset in the next test.
  EXPECT_TRUE(std::holds_alternative<ReadEnded>(conn.receive(4096, 2000)));
}

TEST(TcpListener, AResetConnectionGivesTheSystemsText) {
  auto listener = TcpListener::open("127.0.0.1", 0);
  const int client = connect_to(listener->local_address().port);
  TcpConnection conn = accept_one(*listener);
  // Lingering switched on with a time of zero makes close send a reset instead of the normal
  // shutdown.
  linger hard{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(client);
  auto got = conn.receive(4096, 2000);
  ASSERT_TRUE(std::holds_alternative<ReadFailed>(got));
  EXPECT_EQ(std::get<ReadFailed>(got).text, "Connection reset by peer");
}

TEST(TcpConnection, ASendToAPeerThatStoppedReadingEndsOnStop) {
  auto listener = TcpListener::open("127.0.0.1", 0);
  // The client has a small receive buffer and never reads, so the 16 MiB (16 << 20 = 16777216
  // bytes) sent below cannot fit into the socket buffers and the send has to wait.
  const int client = connect_to(listener->local_address().port, 4096);
  TcpConnection conn = accept_one(*listener);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  auto sent = conn.send_all(std::string(16 << 20, 'x'), stop);
  // Join before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the program.
  stopper.join();
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().stopped);
  // This stop flag stays false, so only the limit of 300 can end the send. The stopped field tells
  // the two endings apart.
  auto gave_up = conn.send_all(std::string(16 << 20, 'x'), std::atomic<bool>{false}, 300);
  ASSERT_FALSE(gave_up);
  EXPECT_FALSE(gave_up.error().stopped);
  EXPECT_EQ(gave_up.error().text, "Connection timed out");
  ::close(client);
}

}  // namespace
}  // namespace dv::platform
