/*
 * Exercises append_log_line and log_internal_error against real files in a scratch folder under
 * the system's temporary directory. The fixture removes that folder before and after a test and
 * creates nothing in it, so the logger has to make the logs folder itself. What was written is
 * read back in binary through contents() and compared exactly, with the time stamp matched by a
 * pattern or cut off at its fixed length.
 */
#include "dv/platform/app_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests apart when several processes run them at once.
    dir_ = fs::temp_directory_path() / ("dv-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    log_ = dir_ / "logs" / "teskora.log";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string contents() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, log_;
};

TEST_F(AppLogTest, LinesCarryLocalTimeAndAreAppended) {
  append_log_line(log_, "started v0.1.13");
  append_log_line(log_, "second");
  std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} started v0\.1\.13\n\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} second\n)");
  EXPECT_TRUE(std::regex_match(contents(), line)) << contents();
}

TEST_F(AppLogTest, TextIsWrittenUnchangedAndADeletedFolderIsMadeAgain) {
  append_log_line(log_, "first");
  fs::remove_all(dir_ / "logs");
  append_log_line(log_, "a\nb");
  auto text = contents();
  // The stamp takes 19 characters (10 of date, a space, 8 of time); a space, a, newline, b and the
  // closing newline make the other 5.
  ASSERT_EQ(text.size(), 19u + 5u);
  EXPECT_EQ(text.substr(19), " a\nb\n");
}

TEST_F(AppLogTest, AnUnwritablePathIsIgnored) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "logs") << "a file where the folder should be";
  append_log_line(log_, "lost");  // must neither throw nor crash
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(AppLogTest, OnlyInternalErrorsAreLogged) {
  Result<int> ok = 5;
  log_internal_error(log_, "me", ok);
  for (auto code : {ErrorCode::Unauthenticated, ErrorCode::Locked, ErrorCode::Forbidden, ErrorCode::NotFound,
                    ErrorCode::Conflict, ErrorCode::Validation}) {
    Result<int> r = std::unexpected(ApiError(code, "no"));
    // Comparing addresses shows that the result passed in comes back by reference, not as a copy.
    EXPECT_EQ(&log_internal_error(log_, "me", r), &r);
  }
  EXPECT_FALSE(fs::exists(log_));

  Result<void> empty = std::unexpected(ApiError::internal(""));
  log_internal_error(log_, "save_patient", empty);
  auto text = contents();
  // substr(19) throws on a text shorter than 19 characters, so the length is asserted first.
  ASSERT_GE(text.size(), 20u);
  EXPECT_EQ(text.substr(19), " save_patient: Internal \n");
}

}  // namespace
}  // namespace dv::platform
