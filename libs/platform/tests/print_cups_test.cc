// The CUPS printer list when no CUPS server answers. (A real server with a
// printer is started by the print_to check of the desktop program.)
#include "dv/platform/print_cups.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace dv::platform {
namespace {

TEST(CupsPrinters, NoServerGivesAnEmptyList) {
  // ctest runs each test in its own process, so the setting stays here.
  ::setenv("CUPS_SERVER", "/nonexistent/dv-print-test/cups.sock", 1);
  EXPECT_TRUE(cups_printers().empty());
}

}  // namespace
}  // namespace dv::platform
