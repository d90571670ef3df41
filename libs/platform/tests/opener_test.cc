/*
 * Starts openers as real child processes and checks what they were given, what is refused, and
 * that ended children are reaped. SetUp writes a shell script that records its arguments in a
 * file; a test passes that script to Opener, calls open and reads the record back through
 * recorded. The child runs on its own, so the tests poll or sleep before they look at its effects.
 */
#include "dv/platform/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time in separate folders;
    // remove_all clears what an earlier run with the same id left.
    dir_ = fs::temp_directory_path() / ("dv-open-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "updates");
    // A stand-in opener that records the arguments it was given, one a line.
    script_ = dir_ / "fake-open";
    record_ = dir_ / "opened";
    // The quoted "$@" keeps each argument whole, so a link split in two would show up as two
    // lines.
    std::ofstream(script_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record_.string()
                           << "'; done\n";
    fs::permissions(script_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // What the fake opener recorded, once it has run.
  std::string recorded() {
    // Waits up to 200 x 10 ms = 2 s for the file. The shell creates it before printf fills it,
    // hence the further 20 ms. If nothing ran, the result is an empty string.
    for (int i = 0; i < 200 && !fs::exists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(record_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, script_, record_;
};

TEST_F(OpenerTest, StartsTheOpenerWithTheLinkAsItsOneArgument) {
  Opener opener(script_);
  // A shell would cut this link at the semicolon and expand $HOME; getting it back unchanged shows
  // that none interpreted it.
  std::string link = "https://wa.me/919812345678?text=Report%20ready;rm%20-rf%20$HOME";
  ASSERT_TRUE(opener.open(link));
  EXPECT_EQ(recorded(), link + "\n");
}

// Children of this process that have ended but were not reaped.
int zombie_children() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is searched. From "42 (a b) Z 7", close + 2 leaves "Z 7": state, then parent id.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state == 'Z') ++count;
  }
  return count;
}

TEST_F(OpenerTest, LeavesNoZombieBehind) {
  Opener opener("/bin/true");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(opener.open("https://example.org/"));
  int zombies = 0;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zombies = zombie_children();
    if (zombies == 0) break;
  }
  EXPECT_EQ(zombies, 0);
}

TEST_F(OpenerTest, OpensPreparedFilesOnly) {
  Opener opener(script_);
  opener.allow_files_under(dir_ / "updates");
  auto installer = dir_ / "updates" / "setup.deb";
  std::ofstream(installer) << "x";
  std::ofstream(dir_ / "other.deb") << "x";
  // This path begins with the allowed folder's text but leads out of it, so comparing unresolved
  // text would let it through.
  auto sneaky = (dir_ / "updates" / ".." / "other.deb").string();
  EXPECT_FALSE(opener.open(sneaky));
  EXPECT_FALSE(opener.open((dir_ / "updates").string()));
  ASSERT_TRUE(opener.open(installer.string()));
  EXPECT_EQ(recorded(), fs::canonical(installer).string() + "\n");
}

TEST_F(OpenerTest, RefusesEverythingElseWithoutStartingAnything) {
  Opener opener(script_);
  opener.allow_files_under(dir_ / "updates");
  std::ofstream(dir_ / "notes.txt") << "x";
  for (const std::string& link : std::vector<std::string>{"http://example.com/", "file:///etc/passwd", "javascript:alert(1)", "HTTPS://x.org/",
                           "https://", "https://a.org/ b", "https://a.org/\nb", "https://a.org/\xC3\xA9", "-h",
                           "--help", "", "/etc/passwd", (dir_ / "notes.txt").string(), "relative/file"}) {
    auto r = opener.open(link);
    ASSERT_FALSE(r) << link;
    EXPECT_EQ(r.error().code, ErrorCode::Internal);
    EXPECT_TRUE(r.error().message.starts_with("Could not open the link: ")) << r.error().message;
  }
  // Gives a script started by mistake time to write its record before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(OpenerTest, AnOpenerThatCannotStartIsReported) {
  Opener opener(dir_ / "no-such-opener");
  auto r = opener.open("https://example.org/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::internal("Could not open the link: No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace dv::platform
