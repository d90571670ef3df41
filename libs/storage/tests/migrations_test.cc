/*
 * Runs the schema migrations against encrypted database files in a temporary folder and checks
 * which versions get recorded, when a copy is taken first and what a failure leaves behind. The
 * fixture gives its tests an open connection to a new file. Tests that need an older database
 * apply a prefix of the built-in list with first(n), then let run_migrations go on from there.
 * What happened is read back from the schema_migrations table through applied() and from the
 * copies folder through files_in(). Copy names hold the clock's time, so tests that check a name
 * pass a clock they control.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dv/storage/migrations.h"
#include "dv/storage/row_writer.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// A clock that moves one millisecond each time it is read.
class TickingClock final : public Clock {
 public:
  explicit TickingClock(std::int64_t start) : next_(start) {}
  std::int64_t now_ms() const override { return next_++; }

 private:
  // Mutable because now_ms() is const and still has to advance. Started at 1000, the clock answers
  // 1000, then 1001.
  mutable std::int64_t next_;
};

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  // The directory iterator throws on a missing folder, so a folder never created is reported as
  // holding no files.
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// "version:name" of every applied migration, in order.
std::vector<std::string> applied(db::Connection& c) {
  std::vector<std::string> rows;
  auto st = c.prepare("SELECT version || ':' || name FROM schema_migrations ORDER BY version").value();
  while (st.step().value()) rows.push_back(st.column_text(0));
  return rows;
}

// A view of the first n entries, not a copy. n must not exceed the length of the list. As versions
// run from 1 without gaps, first(5) brings a new database to schema 5.
std::span<const Migration> first(std::size_t n) { return built_in_migrations().first(n); }

// "version:name" of every built-in migration, in order.
std::vector<std::string> built_in() {
  std::vector<std::string> rows;
  for (const Migration& m : built_in_migrations()) {
    rows.push_back(std::to_string(m.version) + ":" + std::string(m.name));
  }
  return rows;
}

// The safety copy's name before migrating to this program's schema.
std::string copy_name(std::int64_t now_ms) {
  // The version is the one being migrated to, not the one the copy holds. Two attempts at the same
  // upgrade therefore differ only in the time part of the name.
  return "before-v" + std::to_string(kSchemaVersion) + "-" + std::to_string(now_ms) + ".db";
}

class Migrations : public ::testing::Test {
 protected:
  // Order matters here: file and copies are built from dir, and conn from file and key.
  // Destruction runs backwards, so the connection goes before the folder does.
  TempDir dir;
  fs::path file = dir.path / "corvane.db";
  std::array<std::uint8_t, 32> key = test_key();
  db::Connection conn = open_database(file, key).value();
  fs::path copies = dir.path / "pre-migration";
};

TEST_F(Migrations, NewDatabaseReceivesAllInOrderWithoutACopy) {
  TickingClock clock(1000);
  ASSERT_TRUE(run_migrations(conn, dir.path, file, key, clock));
  const std::vector<std::string> all = applied(conn);
  EXPECT_EQ(all, built_in());
  // Migrations already shipped keep their number and name: databases record them.
  const std::vector<std::string> shipped{"1:init",          "2:handover_due",     "3:owner",
                                         "4:ai_summaries",  "5:extra_roles",      "6:result_overrides",
                                         "7:order_edits",   "8:patient_whatsapp", "9:report_extras",
                                         "10:perf_indexes", "11:list_indexes",    "12:queue_index"};
  // Compares only the shipped prefix, so a new migration may be appended without touching this
  // list. The min keeps the range inside a list that has become shorter, which then fails the
  // comparison instead of reading past the end.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + std::min(all.size(), shipped.size())), shipped);
  // A version is its index plus one. Other tests here lean on that, for instance when they take
  // broken[6] as version 7.
  for (std::size_t i = 0; i < built_in_migrations().size(); ++i) {
    EXPECT_EQ(built_in_migrations()[i].version, static_cast<std::int64_t>(i + 1));
  }
  // The clock never repeats a value, so as many different times as versions means that the time is
  // read anew for each migration. One time shared by the whole run would count as 1.
  EXPECT_EQ(query_int(conn, "SELECT count(DISTINCT applied_at) FROM schema_migrations"), kSchemaVersion);
  EXPECT_EQ(current_schema_version(conn), kSchemaVersion);
  EXPECT_FALSE(fs::exists(copies));
}

TEST_F(Migrations, UpToDateDatabaseIsLeftAlone) {
  ASSERT_TRUE(run_migrations(conn, dir.path, file, key));
  auto before = query_one(conn, "SELECT group_concat(applied_at) FROM schema_migrations");
  ASSERT_TRUE(run_migrations(conn, dir.path, file, key));
  // Compares the recorded times and not just the versions, so that a second run which rewrote the
  // rows would show as well.
  EXPECT_EQ(query_one(conn, "SELECT group_concat(applied_at) FROM schema_migrations"), before);
  EXPECT_FALSE(fs::exists(copies));
}

TEST_F(Migrations, OlderDatabaseIsCopiedEncryptedThenBroughtUpToDate) {
  ASSERT_TRUE(run_migration_list(conn, dir.path, file, key, first(5)));
  ASSERT_FALSE(fs::exists(copies));  // a new database has nothing worth copying
  // A marker written at schema 5, looked for in the copy below to show that the copy carries the
  // data and not just the tables.
  ASSERT_TRUE(conn.exec("INSERT INTO meta VALUES ('settings', 'before the upgrade')"));

  ManualClock clock(1'718'000'000'123);
  ASSERT_TRUE(run_migrations(conn, dir.path, file, key, clock));
  EXPECT_EQ(current_schema_version(conn), kSchemaVersion);
  EXPECT_EQ(applied(conn).size(), built_in_migrations().size());

  ASSERT_EQ(files_in(copies), std::vector<std::string>{copy_name(1'718'000'000'123)});
  auto copy_path = copies / copy_name(1'718'000'000'123);
  // An unencrypted SQLite file begins with these 16 bytes. The length is given because the last of
  // them is a NUL, which would otherwise end the string.
  EXPECT_NE(file_head(copy_path), std::string("SQLite format 3\0", 16));
  auto copy = open_database(copy_path, key);
  ASSERT_TRUE(copy) << display(copy.error());
  // Still 5 in the copy while the live file has moved on: the copy was taken before the first
  // pending migration.
  EXPECT_EQ(current_schema_version(*copy), 5);
  EXPECT_EQ(query_one(*copy, "SELECT value FROM meta WHERE key = 'settings'"), "before the upgrade");
  EXPECT_EQ(open_database(copy_path, test_key(99)).error(), StoreError::wrong_key());
}

TEST_F(Migrations, NewerDatabaseIsRefusedUntouched) {
  ASSERT_TRUE(run_migrations(conn, dir.path, file, key));
  const std::string future = std::to_string(kSchemaVersion + 1);
  ASSERT_TRUE(conn.exec("INSERT INTO schema_migrations VALUES (" + future + ", 'future', 0)"));
  auto r = run_migrations(conn, dir.path, file, key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), StoreError::integrity("database schema v" + future + " is newer than this app (v" +
                                             std::to_string(kSchemaVersion) + "); install the matching update"));
  EXPECT_FALSE(fs::exists(copies));
  // The extra one is the 'future' row inserted above; the refusal neither removed it nor added
  // others.
  EXPECT_EQ(applied(conn).size(), built_in_migrations().size() + 1);
}

TEST_F(Migrations, OnlyTheLargestRecordedVersionCounts) {
  ASSERT_TRUE(run_migration_list(conn, dir.path, file, key, first(5)));
  // Leaves a gap below the largest version, 5. The next run starts at 6 and does not go back for
  // 4, so the expected list reads 1,2,3,5,6 and onwards.
  ASSERT_TRUE(conn.exec("DELETE FROM schema_migrations WHERE version = 4"));
  ASSERT_TRUE(run_migrations(conn, dir.path, file, key));
  std::string all_but_4 = "1,2,3";
  for (std::int64_t v = 5; v <= kSchemaVersion; ++v) all_but_4 += "," + std::to_string(v);
  EXPECT_EQ(query_one(conn, "SELECT group_concat(version) FROM schema_migrations"), all_but_4);
}

TEST_F(Migrations, FailedMigrationRollsBackAndTheNextStartResumesAfterANewCopy) {
  ASSERT_TRUE(run_migration_list(conn, dir.path, file, key, first(5)));
  std::vector<Migration> broken(built_in_migrations().begin(), built_in_migrations().end());
  // Index 6 is version 7. Its first statement works and its second names a missing table, so the
  // column added by the first must disappear again with the rollback.
  broken[6].sql = "ALTER TABLE order_tests ADD COLUMN cancelled_at INTEGER; ALTER TABLE nope ADD COLUMN x TEXT;";

  ManualClock clock(5000);
  auto r = run_migration_list(conn, dir.path, file, key, broken, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), StoreError::sqlite("no such table: nope"));
  // Version 6 ran in the same call and stays: a failure undoes the migration it happened in, not
  // those completed before it.
  EXPECT_EQ(current_schema_version(conn), 6);
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM pragma_table_info('order_tests') WHERE name = 'cancelled_at'"), 0);
  EXPECT_EQ(files_in(copies), std::vector<std::string>{copy_name(5000)});

  // A later time gives the second copy its own name, so both can be seen side by side.
  clock.set(6000);
  ASSERT_TRUE(run_migrations(conn, dir.path, file, key, clock));
  EXPECT_EQ(current_schema_version(conn), kSchemaVersion);
  EXPECT_EQ(files_in(copies), (std::vector<std::string>{copy_name(5000), copy_name(6000)}));
  auto second_copy = open_database(copies / copy_name(6000), key).value();
  EXPECT_EQ(current_schema_version(second_copy), 6);
}

// A plain file takes the folder's path, so the copy cannot be written. The schema staying at 5
// shows that the copy comes before any change and that its failure ends the run.
TEST_F(Migrations, UncreatableCopyFolderStopsBeforeAnyMigration) {
  ASSERT_TRUE(run_migration_list(conn, dir.path, file, key, first(5)));
  { std::ofstream(copies) << "a file where the folder should be"; }
  auto r = run_migrations(conn, dir.path, file, key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Integrity);
  EXPECT_EQ(current_schema_version(conn), 5);
}

// The owner mark goes to the live admin created first, whatever the order
// the rows were written in; without a live admin nobody owns the lab.
TEST_F(Migrations, OwnerMigrationMarksTheEarliestLiveAdmin) {
  struct User {
    std::string name, role;
    std::int64_t created_at;
    bool deleted;
  };
  struct Case {
    std::vector<User> users;
    std::string owner;
  } cases[] = {
      {{{"tech", "technician", 10, false},
        {"gone", "admin", 50, true},
        {"later", "admin", 200, false},
        {"first", "admin", 100, false}},
       "first"},
      {{{"tech", "technician", 10, false}, {"gone", "admin", 50, true}}, ""},
  };
  for (const auto& c : cases) {
    TempDir d;
    auto path = d.path / "corvane.db";
    ManualClock clock(0);
    Database db(open_database(path, key).value(), clock);
    auto g = lock_database(db).value();
    // Stops at version 2, just before the owner migration, so that the users below already exist
    // when it runs.
    ASSERT_TRUE(run_migration_list(g.conn(), d.path, path, key, first(2), clock));
    const auto writer = WriterIdentity::of({"o", "b", "d"});
    for (const auto& u : c.users) {
      // The insert passes no created_at, so the clock given to the Database is set to the wanted
      // time first. In the first case "first" (100) is written after "later" (200), and "gone"
      // (50) is older than both but deleted.
      clock.set(u.created_at);
      Uuid id = new_uuid_v7();
      ASSERT_TRUE(insert_row(g, Table::users, writer, id,
                             {{"username", u.name}, {"display_name", u.name}, {"role", u.role},
                              {"password_hash", "x"}}));
      if (u.deleted) ASSERT_TRUE(soft_delete(g, Table::users, writer, id));
    }
    ASSERT_TRUE(run_migrations(g.conn(), d.path, path, key, clock));
    // Without an owner group_concat gives NULL, which ifnull turns into the empty string expected.
    // Two owners would come out joined by a comma and fail too.
    EXPECT_EQ(query_one(g.conn(), "SELECT ifnull(group_concat(username), '') FROM users WHERE is_owner = 1"),
              c.owner);
    // Counts the deleted users as well: rows older than the extra_roles column must all hold an
    // empty string there.
    EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM users WHERE extra_roles = ''"),
              static_cast<std::int64_t>(c.users.size()));
  }
}

}  // namespace
}  // namespace dv::storage
