// Backup files read by an independent reader written from the format notes
// alone (Python: hashlib, zlib, sqlite3, python3-cryptography,
// python3-argon2, SQLCipher's shell for format 1 and zstd's for format 3).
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
  // popen hands the line to a shell, where the spaces in a secret would split it into several
  // arguments. Inside single quotes only the quote itself needs care: it's becomes 'it'\''s'.
  auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  // Error output is joined to standard output, so a refusal's text is in the answer whichever
  // stream the reader uses.
  std::string cmd = "/usr/bin/python3 " + quote(DV_QMBAK_READER) + " " + quote(file.string()) + " " + quote(secret) +
                    " " + quote(work.string()) + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the reader to end, after its output has been read to the end. A reader killed
  // by a signal has no exit status and gives -1, which matches no expected answer.
  int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(BackupIndependentReader, ReadsEveryFormatAndRefusesTamperedFiles) {
  ServiceState s;
  s.add_user("rao", auth::Role::admin);
  s.add_user("meera", auth::Role::reception);
  auto keys = cheap_keys("backup pass 1");
  for (std::uint32_t format : {1u, 2u, 3u}) {
    SCOPED_TRACE(format);
    auto folder = s.dir.path / ("f" + std::to_string(format));
    const fs::path made =
        format == 1 ? make_format1_backup(s, keys.keys, folder)
                    : fs::path(make_backup(s, keys.keys, folder, format == 3 ? kPagesFormat : kImageLimit).path);
    // The 2 agrees with the two users added above. The password and the recovery key must each
    // open the file by themselves.
    EXPECT_EQ(read_with_python(made, "backup pass 1", folder), ReaderAnswer("2\n", 0));
    EXPECT_EQ(read_with_python(made, keys.recovery_key, folder), ReaderAnswer("2\n", 0));
    EXPECT_EQ(read_with_python(made, "password1", folder), ReaderAnswer("wrong backup password or recovery key\n", 1));
    std::string bytes = slurp(made);
    // This byte is near the file's end, in the payload and not in the manifest, so the manifest
    // still parses and the digest is what fails.
    bytes[bytes.size() - 100] = static_cast<char>(bytes[bytes.size() - 100] ^ 1);
    spit(folder / "tampered.qmbak", bytes);
    EXPECT_EQ(read_with_python(folder / "tampered.qmbak", "backup pass 1", folder),
              ReaderAnswer("checksum mismatch\n", 1));
  }
}

// Every row of every table of the database, read back by the independent
// reader from a format-3 file, equals the source's.
TEST(BackupIndependentReader, AFormatThreeFileRebuildsEveryRow) {
  ServiceState s;
  s.add_user("rao", auth::Role::admin);
  for (int i = 0; i < 40; ++i) s.add_user("desk" + std::to_string(i), auth::Role::reception);
  auto keys = cheap_keys("backup pass 1");
  auto folder = s.dir.path / "f3";
  auto made = make_backup(s, keys.keys, folder, kPagesFormat);
  // The 41 is rao and the 40 desk users. This run also leaves rebuilt.db in the folder, so it has
  // to come before the ATTACH.
  ASSERT_EQ(read_with_python(made.path, "backup pass 1", folder), ReaderAnswer("41\n", 0));

  auto g = s.lock();
  auto& conn = g.conn();
  ASSERT_TRUE(conn.exec("ATTACH DATABASE " + db::quote_literal((folder / "rebuilt.db").string()) + " AS r KEY ''"));
  auto tables = conn.prepare("SELECT name FROM main.sqlite_master WHERE type = 'table' ORDER BY name").value();
  int compared = 0;
  while (tables.step().value()) {
    const std::string t = "\"" + tables.column_text(0) + "\"";
    SCOPED_TRACE(t);
    // EXCEPT finds source rows missing from the rebuilt table, but not extra or repeated ones:
    // with a in the source and a, b in the copy it finds nothing. The counts, 1 against 2, catch
    // that.
    auto same = conn.prepare("SELECT (SELECT count(*) FROM main." + t + ") = (SELECT count(*) FROM r." + t +
                             ") AND NOT EXISTS (SELECT * FROM main." + t + " EXCEPT SELECT * FROM r." + t + ")")
                    .value();
    ASSERT_TRUE(same.step().value());
    EXPECT_EQ(same.column_int(0), 1);
    ++compared;
  }
  // Without this, a listing that returned no tables would pass with nothing compared.
  EXPECT_GT(compared, 10);
  // SQLite does not detach a database that is still being read. Each comparison statement ended
  // with its turn of the loop, and this resets the one left.
  tables.reset();
  ASSERT_TRUE(conn.exec("DETACH DATABASE r"));
}

}  // namespace
}  // namespace dv::backup
