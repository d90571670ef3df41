/*
 * Checks the export of an open database into a new file encrypted under a different key. Each test
 * starts from a live two-row database in one folder and exports into a second, empty one, so
 * listing that folder shows anything a copy left behind. Failures are forced at different stages:
 * writing the rows, taking the final name, an open transaction and a missing folder. After some of
 * them the same connection is used again to show that it still works.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "dv/storage/encrypted_copy.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// Sorted because directory iteration has no fixed order.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class EncryptedCopy : public ::testing::Test {
 protected:
  TempDir src;
  TempDir out;
  // Declared after the folders so that the connection closes before they are destroyed.
  db::Connection conn = open_database(src.path / "live.db", test_key(1)).value();

  void SetUp() override {
    ASSERT_TRUE(conn.exec("CREATE TABLE t (v TEXT) STRICT; INSERT INTO t VALUES ('Ravi Kumar'), ('Sita Devi');"));
  }
};

TEST_F(EncryptedCopy, WritesTheWholeDatabaseUnderTheGivenKey) {
  // The apostrophe would end an SQL string literal early if the path were put into a statement
  // unescaped.
  auto target = out.path / "it's a copy.db";
  auto r = export_encrypted_copy(conn, target, test_key(2));
  ASSERT_TRUE(r) << display(r.error());
  EXPECT_EQ(files_in(out.path), std::vector<std::string>{"it's a copy.db"});
  EXPECT_NE(file_head(target), std::string("SQLite format 3\0", 16));

  auto copy = open_database(target, test_key(2));
  ASSERT_TRUE(copy) << display(copy.error());
  EXPECT_EQ(query_one(*copy, "SELECT group_concat(v, ', ') FROM t"), "Ravi Kumar, Sita Devi");
  EXPECT_EQ(open_database(target, test_key(1)).error(), StoreError::wrong_key());
}

// SQLite passes a null database name for some actions, hence the check before the comparison. Only
// inserts into the schema attached as "export" are denied, so the copy fails after it has begun.
int deny_writes_to_export(void*, int action, const char*, const char*, const char* db, const char*) {
  return action == SQLITE_INSERT && db != nullptr && std::string_view(db) == "export" ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(EncryptedCopy, FailedCopyLeavesNoFileAndFreesItsAlias) {
  auto target = out.path / "copy.db";
  sqlite3_set_authorizer(conn.handle(), deny_writes_to_export, nullptr);
  auto r = export_encrypted_copy(conn, target, test_key(2));
  // Removed before any assertion can leave the test, and so that the second copy is allowed to
  // write.
  sqlite3_set_authorizer(conn.handle(), nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Sqlite);
  EXPECT_TRUE(files_in(out.path).empty());

  // The alias is free again: the next copy works.
  ASSERT_TRUE(export_encrypted_copy(conn, target, test_key(2)));
  EXPECT_EQ(files_in(out.path), std::vector<std::string>{"copy.db"});
}

TEST_F(EncryptedCopy, CopyThatCannotTakeItsNameLeavesNoTemporaryFile) {
  auto target = out.path / "taken";
  // A folder with something in it cannot be replaced by renaming a file onto it, so the copy fails
  // at its last step.
  fs::create_directories(target / "inside");
  auto r = export_encrypted_copy(conn, target, test_key(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Integrity);
  EXPECT_EQ(files_in(out.path), std::vector<std::string>{"taken"});
}

// A copy asked for inside a transaction the caller holds is refused and
// leaves that transaction, and its rows, to the caller.
TEST_F(EncryptedCopy, CallersOpenTransactionIsLeftAlone) {
  ASSERT_TRUE(conn.exec("BEGIN; INSERT INTO t VALUES ('Anil Rao');"));
  auto r = export_encrypted_copy(conn, out.path / "copy.db", test_key(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), StoreError::sqlite("cannot copy the database inside an open transaction"));
  EXPECT_TRUE(files_in(out.path).empty());
  // The refusal must neither commit nor roll back, so the caller's COMMIT still works and the
  // count is 2 + 1 = 3.
  ASSERT_TRUE(conn.in_transaction());
  ASSERT_TRUE(conn.exec("COMMIT"));
  EXPECT_EQ(query_one(conn, "SELECT count(*) FROM t"), "3");
}

TEST_F(EncryptedCopy, MissingFolderIsADatabaseError) {
  auto r = export_encrypted_copy(conn, out.path / "no" / "copy.db", test_key(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Sqlite);
  // The missing folder is not created on the way either.
  EXPECT_TRUE(files_in(out.path).empty());
}

}  // namespace
}  // namespace dv::storage
