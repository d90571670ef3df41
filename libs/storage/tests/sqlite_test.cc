/*
 * Exercises the SQLite wrapper from the linked engine up to statement caching. Most tests use an
 * in-memory database, while the encryption test needs a real file because it inspects the raw
 * bytes on disk. Values go in through bound parameters and come back through typed readers, whose
 * exact error texts are checked too. The last test follows one compiled statement through release,
 * reuse and the closing of its connection.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "dv/storage/sqlite.h"
#include "dv/testing/temp_dir.h"

namespace dv::db {
namespace {

namespace fs = std::filesystem;

using dv::test_support::TempDir;

TEST(Sqlite, LinkedEngineIsSqlCipher) {
  auto c = Connection::open(":memory:");
  ASSERT_TRUE(c);
  auto st = c->prepare("PRAGMA cipher_version");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->column_text(0).substr(0, 2), "4.");
}

TEST(Sqlite, KeyedFilesAreEncryptedOnDisk) {
  TempDir dir;
  auto file = (dir.path / "x.db").string();
  {
    // The inner scope closes the connection before the file is read as raw bytes.
    auto c = Connection::open(file);
    ASSERT_TRUE(c);
    // The x'...' form passes 64 hex digits as a raw 32-byte key. It has to come before the first
    // statement that touches the file's pages.
    ASSERT_TRUE(c->exec("PRAGMA key = \"x'" + std::string(64, 'a') + "'\";"));
    ASSERT_TRUE(c->exec("CREATE TABLE t (v TEXT) STRICT; INSERT INTO t VALUES ('secret patient name');"));
  }
  std::ifstream in(file, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  // An unencrypted SQLite file starts with these 16 bytes. The explicit length keeps the closing
  // zero byte in the comparison.
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));
  std::string rest((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(rest.find("secret patient name"), std::string::npos);

  // A wrong key opens but fails the first read.
  auto wrong = Connection::open(file);
  ASSERT_TRUE(wrong);
  ASSERT_TRUE(wrong->exec("PRAGMA key = \"x'" + std::string(64, 'b') + "'\";"));
  auto read = wrong->exec("SELECT count(*) FROM sqlite_master");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, SQLITE_NOTADB);
  EXPECT_EQ(read.error().message, "file is not a database");
}

TEST(Sqlite, BindAndReadBack) {
  auto c = Connection::open(":memory:").value();
  ASSERT_TRUE(c.exec("CREATE TABLE t (id TEXT, n INTEGER, r REAL, o TEXT)"));
  // SQLite numbers :o after ?3, as parameter 4, so bind_all fills the first three and :o is bound
  // by name.
  auto ins = c.prepare("INSERT INTO t VALUES (?1, ?2, ?3, :o)").value();
  auto id = new_uuid_v7();
  ASSERT_TRUE(ins.bind_all(id, 42, 2.5));
  ASSERT_TRUE(ins.bind(":o", std::optional<std::string>{}));
  ASSERT_TRUE(ins.run());
  auto sel = c.prepare("SELECT id, n, r, o FROM t").value();
  ASSERT_TRUE(sel.step().value());
  EXPECT_EQ(get_uuid(sel, 0).value(), id);
  EXPECT_EQ(sel.get_int(1).value(), 42);
  EXPECT_EQ(sel.get_double(2).value(), 2.5);
  EXPECT_EQ(sel.get_opt_text(3).value(), std::nullopt);
  // Column indexes start at 0, so 3 is o. The plain reader reports NULL as an error where the
  // optional one returns nullopt.
  EXPECT_EQ(sel.get_text(3).error().message, "Invalid column type Null at index: 3, name: o");
  EXPECT_EQ(sel.get_int(9).error().message, "Invalid column index: 9");
  EXPECT_FALSE(ins.bind(":missing", 1));
}

TEST(Sqlite, UuidColumns) {
  auto c = Connection::open(":memory:").value();
  // The first two columns hold one id in lower and upper case, which must parse to equal values.
  auto row = c.prepare(
                  "SELECT '0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b', '0190A5B2-7C3D-7E4F-8A1B-2C3D4E5F6A7B', 'abc', NULL")
                 .value();
  ASSERT_TRUE(row.step().value());
  EXPECT_EQ(get_uuid(row, 0).value(), get_uuid(row, 1).value());
  EXPECT_EQ(get_uuid(row, 2).error().message, "Conversion error from type Text at index: 2, invalid id");
  EXPECT_EQ(get_opt_uuid(row, 3).value(), std::nullopt);
  // Only NULL becomes nullopt; malformed text stays an error in the optional reader too.
  EXPECT_EQ(get_opt_uuid(row, 2).error().message, "Conversion error from type Text at index: 2, invalid id");
  EXPECT_FALSE(get_uuid(row, 3));
}

TEST(Sqlite, QuoteLiteralDoublesQuotes) { EXPECT_EQ(quote_literal("it's /a'b"), "'it''s /a''b'"); }

}  // namespace
}  // namespace dv::db

namespace dv::db {
namespace {

TEST(Sqlite, CachedStatementsAreReusedResetAndSurviveTheirConnection) {
  auto c = Connection::open(":memory:").value();
  ASSERT_TRUE(c.exec("CREATE TABLE t (v INTEGER)"));
  sqlite3_stmt* first = nullptr;
  {
    // Leaving this block releases the statement, which makes it available to the next request for
    // the same text.
    auto ins = c.prepare_cached("INSERT INTO t VALUES (?1)").value();
    first = ins.handle();
    ASSERT_TRUE(ins.bind(1, 1));
    ASSERT_TRUE(ins.run());
  }
  {
    // The same compiled statement comes back, with its bindings cleared.
    auto again = c.prepare_cached("INSERT INTO t VALUES (?1)").value();
    EXPECT_EQ(again.handle(), first);
    ASSERT_TRUE(again.run());
    // A second holder of the same text at once gets its own statement.
    auto other = c.prepare_cached("INSERT INTO t VALUES (?1)").value();
    EXPECT_NE(other.handle(), first);
  }
  // count(*) counts both rows while count(v) skips NULL. Had the old binding of 1 survived the
  // reuse, both would be 2.
  auto count = c.prepare_cached("SELECT count(*), count(v) FROM t").value();
  ASSERT_TRUE(count.step().value());
  EXPECT_EQ(count.column_int(0), 2);
  EXPECT_EQ(count.column_int(1), 1);  // the reused statement bound NULL
  // A statement still held when its connection closes is finalized on release.
  auto held = c.prepare_cached("SELECT 1").value();
  // Replacing c closes the old connection while count and held are still alive; both are released
  // afterwards, at the end of the test.
  c = Connection();
}

}  // namespace
}  // namespace dv::db
