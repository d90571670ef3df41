/*
 * Checks how the words of a headless start's command line are turned into options, and which ones
 * are refused with which text. Each case goes through parse, which puts a program name in front so
 * that count and array look like those main receives.
 */
#include "dv/platform/launch_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace dv::platform {
namespace {

Result<LaunchOptions, std::string> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "dunmara-veyl");
  return parse_launch_options(static_cast<int>(args.size()), args.data());
}

TEST(LaunchOptions, ReadsTheHeadlessOptions) {
  auto none = parse({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->headless);
  auto o = parse({"--headless", "--port", "8123"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->port, 8123);
  // Without --handover the descriptor stays at -1, which is no valid descriptor number.
  EXPECT_EQ(o->handover_fd, -1);
  EXPECT_EQ(parse({"--headless", "--handover", "7"})->handover_fd, 7);
}

TEST(LaunchOptions, RefusesWhatItDoesNotKnow) {
  EXPECT_EQ(parse({"--port"}).error(), "option --port needs a value");
  EXPECT_EQ(parse({"--port", "70000"}).error(), "invalid port: 70000");
  EXPECT_EQ(parse({"--port", "-1"}).error(), "invalid port: -1");
  EXPECT_EQ(parse({"--port", "80x"}).error(), "invalid port: 80x");
  EXPECT_EQ(parse({"--handover", "-3"}).error(), "invalid handover descriptor: -3");
  EXPECT_EQ(parse({"--verbose"}).error(), "unknown option: --verbose");
}

}  // namespace
}  // namespace dv::platform
