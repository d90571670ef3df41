// How a serial analyzer's stored settings become line settings, on a
// pseudo-terminal (whose driver carries 8N1 only and says so on read-back).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "dv/analyzers/link.h"
#include "link_events.h"

namespace dv::analyzers {
namespace {

// The member order matters: path is computed from master. The comma expression grants and unlocks
// the slave side before taking its name, since a locked slave cannot be opened.
struct PseudoTerminal {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::string path = (::grantpt(master), ::unlockpt(master), ::ptsname(master));
  ~PseudoTerminal() { ::close(master); }
};

// The driver takes 8N1 only, so "opened" proves that 6 bits, "Odd", "EVEN" and 0 or 3 stop bits
// all fell back. The rows with 7 bits and lowercase "even" are known values, get passed on and
// fail, which also shows that parity names are case-sensitive.
TEST(SerialLink, SettingsOutsideTheKnownValuesMeanEightNoneOne) {
  struct Case {
    Serial line;
    const char* outcome;
  };
  PseudoTerminal pty;
  for (const auto& c : {
           Case{{pty.path, 9600, 8, "none", 1}, "opened"},
           Case{{pty.path, 9600, 6, "Odd", 0}, "opened"},
           Case{{pty.path, 9600, 8, "EVEN", 3}, "opened"},
           Case{{pty.path, 9600, 7, "none", 1}, "Could not open connection: Settings did not apply correctly"},
           Case{{pty.path, 9600, 8, "even", 1}, "Could not open connection: Settings did not apply correctly"},
           Case{{"", 9600, 8, "none", 1}, "Could not open connection: No such file or directory"},
       }) {
    // Declared before link so that it is destroyed after it; the sink holds a pointer to this log.
    testing::EventLog log;
    auto link = start_link(c.line, default_vendor_profile(), log.sink());
    EXPECT_EQ(link ? std::string("opened") : link.error().message, c.outcome)
        << c.line.data_bits << " " << c.line.parity << " " << int(c.line.stop_bits);
    if (link) {
      EXPECT_EQ(log.wait_for(1).front(), "connected " + pty.path);
    }
  }
}

}  // namespace
}  // namespace dv::analyzers
