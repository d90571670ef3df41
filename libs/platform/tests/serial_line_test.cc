/*
 * Checks serial line setup at two levels. configure_line runs against an in-memory driver, and the
 * tests then inspect the termios2 state it left behind or the error text it returned. SerialPort
 * runs against a real pseudo-terminal, where the test holds the master side and plays the device
 * at the other end of the cable. Both levels cover settings that a driver accepts but does not
 * keep, which only reading them back reveals.
 */
#include "serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "dv/platform/serial_port.h"

namespace dv::platform {
namespace {

// A device that keeps what it is given, optionally dropping some flags the way
// a driver that cannot do them would.
class FakeLine final : public LineDriver {
 public:
  // Bits removed from c_cflag after a set that still returns 0, so the caller learns of the loss
  // only through a later get.
  tcflag_t drops = 0;
  // A nonzero errno value makes set fail and leaves state as it was.
  int set_error = 0;
  termios2 state{};
  int get(termios2& t) override {
    t = state;
    return 0;
  }
  int set(const termios2& t) override {
    if (set_error) return set_error;
    state = t;
    state.c_cflag &= ~drops;
    return 0;
  }
  int flush() override { return 0; }
};

SerialSettings line(std::uint32_t baud, int bits, Parity parity, int stop) {
  return SerialSettings{"/dev/fake", baud, bits, parity, stop};
}

TEST(SerialLine, WritesTheRequestedFraming) {
  struct Case {
    const char* name;
    SerialSettings settings;
    // cflag_on also carries the character size, and speed is the expected CBAUD field: a
    // B-constant, or BOTHER when the rate has none.
    tcflag_t cflag_on, cflag_off, iflag_on, iflag_off, speed;
  };
  for (const auto& c : {
           Case{"9600 8N1", line(9600, 8, Parity::none, 1), CS8 | CREAD | CLOCAL, PARENB | CSTOPB | CRTSCTS, IGNPAR,
                INPCK | IXON | IXOFF, B9600},
           Case{"2400 7E1", line(2400, 7, Parity::even, 1), CS7 | PARENB | CREAD | CLOCAL, PARODD | CSTOPB, INPCK,
                IGNPAR | ISTRIP, B2400},
           Case{"115200 8O2", line(115200, 8, Parity::odd, 2), CS8 | PARENB | PARODD | CSTOPB, 0, INPCK, IGNPAR,
                B115200},
           Case{"250000 has no B-constant", line(250000, 8, Parity::none, 1), CS8, PARENB, IGNPAR, INPCK, BOTHER},
       }) {
    FakeLine dev;
    // Start from settings that contradict the cases, so that leftovers show: flow control, five
    // data bits, 300 baud, echo and line editing must all be cleared, not merely left unset.
    dev.state.c_cflag = CRTSCTS | CS5 | B300;
    dev.state.c_iflag = IXON | ICRNL | ISTRIP;
    dev.state.c_lflag = ICANON | ECHO;
    EXPECT_EQ(configure_line(dev, c.settings), std::nullopt) << c.name;
    EXPECT_EQ(dev.state.c_cflag & c.cflag_on, c.cflag_on) << c.name;
    EXPECT_EQ(dev.state.c_cflag & c.cflag_off, 0u) << c.name;
    // The size is a two-bit field, and the bits of CS7 are a subset of those of CS8. The cflag_on
    // test alone would accept eight bits where seven were asked for, so the whole field is
    // compared.
    EXPECT_EQ(dev.state.c_cflag & CSIZE, c.cflag_on & CSIZE) << c.name;
    EXPECT_EQ(dev.state.c_iflag & c.iflag_on, c.iflag_on) << c.name;
    EXPECT_EQ(dev.state.c_iflag & c.iflag_off, 0u) << c.name;
    EXPECT_EQ(dev.state.c_cflag & CBAUD, c.speed) << c.name;
    // The plain number must be there too; for 250000 it is the only place that holds the rate, as
    // CBAUD says just BOTHER.
    EXPECT_EQ(dev.state.c_ospeed, c.settings.baud) << c.name;
    EXPECT_EQ(dev.state.c_lflag & (ICANON | ECHO), 0u) << c.name;
  }
}

TEST(SerialLine, SettingsThatDoNotStickAreRefused) {
  FakeLine no_parity;
  // 7E1 asks for PARENB, set reports success, and the state read back lacks the bit.
  no_parity.drops = PARENB;
  EXPECT_EQ(configure_line(no_parity, line(9600, 7, Parity::even, 1)), "Settings did not apply correctly");
  FakeLine refusing;
  refusing.set_error = EINVAL;
  EXPECT_EQ(configure_line(refusing, line(9600, 8, Parity::none, 1)), "Invalid argument");
}

// A pseudo-terminal stands in for a serial adapter.
class Pty {
 public:
  Pty() {
    // The slave side can be opened only after grantpt and unlockpt, so both run before the path is
    // handed out.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    // ptsname returns a static buffer that a later call may overwrite; the string keeps a copy.
    path_ = ::ptsname(master_);
  }
  ~Pty() { close_master(); }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    // Marks the descriptor as closed, so the destructor after an explicit close_master does not
    // close a number that may since have been reused.
    master_ = -1;
  }
  int master() const { return master_; }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

TEST(SerialPort, OpensExclusivelyAndReportsTheLineGone) {
  Pty pty;
  auto port = SerialPort::open({pty.path(), 9600, 8, Parity::none, 1});
  ASSERT_TRUE(port) << port.error();

  // A second opener finds the line taken: the exclusive mark stops others,
  // the lock stops those allowed past it (root).
  auto again = SerialPort::open({pty.path(), 9600, 8, Parity::none, 1});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error() == "Unable to acquire exclusive lock on serial port" ||
              again.error() == "Device or resource busy")
      << again.error();

  // There is no newline in the data: a line still in canonical mode would hold these bytes back
  // and the read would time out.
  ASSERT_EQ(::write(pty.master(), "abc", 3), 3);
  auto data = port->read(4096, 2000);
  ASSERT_TRUE(std::holds_alternative<std::string>(data));
  EXPECT_EQ(std::get<std::string>(data), "abc");
  // The three bytes were consumed above, so an open but silent line gives a timeout, not a
  // failure.
  EXPECT_TRUE(std::holds_alternative<ReadTimedOut>(port->read(4096, 10)));
  ASSERT_TRUE(port->write_all("\x06"));
  char got = 0;
  ASSERT_EQ(::read(pty.master(), &got, 1), 1);
  EXPECT_EQ(got, '\x06');

  // Closing the master hangs up the slave, as when an adapter is unplugged. The read must then
  // report a failure rather than time out.
  pty.close_master();
  auto gone = port->read(4096, 2000);
  ASSERT_TRUE(std::holds_alternative<ReadFailed>(gone));
  EXPECT_EQ(std::get<ReadFailed>(gone).text, "Broken pipe");
}

TEST(SerialPort, OpenFailures) {
  auto missing = SerialPort::open({"/dev/no-such-serial-port", 9600, 8, Parity::none, 1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  // Another program holds the lock (and no exclusive mark).
  Pty pty;
  const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // flock belongs to the open file description, so two opens conflict even within this one
  // process.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  auto locked = SerialPort::open({pty.path(), 9600, 8, Parity::none, 1});
  ::close(other);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "Unable to acquire exclusive lock on serial port");

  // A pseudo-terminal carries 8N1 only: its driver keeps eight bits and no
  // parity, which the read-back notices. The device is free again afterwards.
  auto seven_even = SerialPort::open({pty.path(), 9600, 7, Parity::even, 1});
  ASSERT_FALSE(seven_even);
  EXPECT_EQ(seven_even.error(), "Settings did not apply correctly");
  // Succeeds only if the refused open above let go of both its lock and its exclusive mark.
  EXPECT_TRUE(SerialPort::open({pty.path(), 9600, 8, Parity::none, 1}));
}

}  // namespace
}  // namespace dv::platform
