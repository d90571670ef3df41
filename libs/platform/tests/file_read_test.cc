/*
 * Checks the bounded file readers against real files, folders, a FIFO and a device. Each test gets
 * a fresh folder from the fixture, writes its input there and passes the path to read_file_bytes,
 * read_text_file or both. The two share their size and file-type refusals; the text reader also
 * demands valid UTF-8.
 */
#include "dv/platform/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

// The bound is inclusive: a file of 16 bytes is read, one of 17 is refused with this message.
const ReadLimit kLimit{16, "File is too large"};

class FileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time in separate folders.
    dir_ = fs::temp_directory_path() / ("dv-read-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, so the test starts from
    // an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned and read.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(FileReadTest, ReadsWholeFilesWithinTheLimit) {
  EXPECT_EQ(read_file_bytes(write("empty", ""), kLimit).value(), Bytes{});
  EXPECT_EQ(read_text_file(write("empty.txt", ""), kLimit).value(), "");
  auto exact = std::string(16, 'x');
  EXPECT_EQ(read_text_file(write("exact", exact), kLimit).value(), exact);
  // A byte order mark and CR LF line ends stay.
  EXPECT_EQ(read_text_file(write("bom", "\xEF\xBB\xBF" "a\r\nb"), kLimit).value(), "\xEF\xBB\xBF" "a\r\nb");
  // The explicit length 2 keeps the zero byte, which would otherwise end the literal at once.
  EXPECT_EQ(read_file_bytes(write("bin", std::string("\x00\xFF", 2)), kLimit).value(), (Bytes{0x00, 0xFF}));
}

TEST_F(FileReadTest, RefusalsAreValidationErrors) {
  // A FIFO without a writer makes a plain blocking open for reading wait, so the reader has to
  // find out the file type without getting stuck.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {(dir_ / "missing").string(), "Could not read file: No such file or directory (os error 2)"},
      {dir_.string(), "Could not read file: not a regular file"},
      {(dir_ / "fifo").string(), "Could not read file: not a regular file"},  // must not hang
      {"/dev/zero", "Could not read file: not a regular file"},              // must not exhaust memory
      {write("big", std::string(17, 'x')), "File is too large"},
  };
  // Both readers must give the same error for the same path, so the text reader may not reword a
  // refusal.
  for (const auto& c : cases) {
    auto r = read_file_bytes(c.path, kLimit);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), ApiError::validation(c.message)) << c.path;
    auto t = read_text_file(c.path, kLimit);
    ASSERT_FALSE(t) << c.path;
    EXPECT_EQ(t.error(), ApiError::validation(c.message)) << c.path;
  }
}

TEST_F(FileReadTest, BytesThatAreNotUtf8AreNotText) {
  auto latin1 = write("latin1.csv", "caf\xE9");
  EXPECT_TRUE(read_file_bytes(latin1, kLimit));
  EXPECT_EQ(read_text_file(latin1, kLimit).error(), ApiError::validation("File is not text"));
  // E2 announces a three-byte sequence but the file ends after two bytes.
  EXPECT_EQ(read_text_file(write("cut", "\xE2\x82"), kLimit).error(), ApiError::validation("File is not text"));
  // ED A0 80 has the shape of a three-byte sequence but stands for U+D800, a surrogate, which
  // UTF-8 does not allow.
  EXPECT_EQ(read_text_file(write("surrogate", "\xED\xA0\x80"), kLimit).error(),
            ApiError::validation("File is not text"));
  EXPECT_EQ(read_text_file(write("euro", "\xE2\x82\xAC"), kLimit).value(), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace dv::platform
