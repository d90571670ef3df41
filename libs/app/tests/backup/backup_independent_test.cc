// Backup files read by an independent reader written from the format notes
// alone (Python: hashlib, zlib, sqlite3, python3-cryptography,
// python3-argon2 and SQLCipher's shell for the large format).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "backup_test_support.h"

namespace dv::backup {
namespace {

using namespace testing;
using app::testing::ServiceState;

using ReaderAnswer = std::pair<std::string, int>;

// The reader's standard output and exit status.
ReaderAnswer read_with_python(const fs::path& file, const std::string& secret, const fs::path& work) {
  auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::string cmd = "/usr/bin/python3 " + quote(DV_QMBAK_READER) + " " + quote(file.string()) + " " + quote(secret) +
                    " " + quote(work.string()) + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(BackupIndependentReader, ReadsBothFormatsAndRefusesTamperedFiles) {
  ServiceState s;
  s.add_user("rao", auth::Role::admin);
  s.add_user("meera", auth::Role::reception);
  auto keys = cheap_keys("backup pass 1");
  for (std::uint64_t limit : {kImageLimit, std::uint64_t{0}}) {
    SCOPED_TRACE(limit == 0 ? "format 1" : "format 2");
    auto folder = s.dir.path / (limit == 0 ? "f1" : "f2");
    auto made = make_backup(s, keys.keys, folder, limit);
    EXPECT_EQ(read_with_python(made.path, "backup pass 1", folder), ReaderAnswer("2\n", 0));
    EXPECT_EQ(read_with_python(made.path, keys.recovery_key, folder), ReaderAnswer("2\n", 0));
    EXPECT_EQ(read_with_python(made.path, "password1", folder),
              ReaderAnswer("wrong backup password or recovery key\n", 1));
    std::string bytes = slurp(made.path);
    bytes[bytes.size() - 100] = static_cast<char>(bytes[bytes.size() - 100] ^ 1);
    spit(folder / "tampered.qmbak", bytes);
    EXPECT_EQ(read_with_python(folder / "tampered.qmbak", "backup pass 1", folder),
              ReaderAnswer("checksum mismatch\n", 1));
  }
}

}  // namespace
}  // namespace dv::backup
