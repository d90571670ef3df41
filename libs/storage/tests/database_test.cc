/*
 * Checks how an encrypted database is opened, examined for damage, shared between threads and
 * written in transactions. Opening is tested against wrong keys, plain files and bad paths, and
 * the integrity tests damage a real file or feed finding texts to the filters. The lock tests pass
 * one connection between threads through a guard, and cover what a guard's release does after an
 * exception, an open transaction or a halt. In the transaction tests a Transaction lives inside a
 * guard's scope and rolls back unless it was committed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// The explicit length keeps the closing NUL, which is part of the 16-byte header; built from the
// literal alone the string would have 15 characters.
const std::string kPlainHeader("SQLite format 3\0", 16);

TEST(OpenDatabase, NewFileIsEncryptedAndOpensOnlyWithItsKey) {
  TempDir dir;
  auto file = dir.path / "corvane.db";
  {
    auto conn = open_database(file, test_key(1));
    ASSERT_TRUE(conn) << display(conn.error());
    ASSERT_TRUE(conn->exec("CREATE TABLE t (v TEXT) STRICT; INSERT INTO t VALUES ('patient name');"));
  }
  EXPECT_NE(file_head(file), kPlainHeader);

  // Without any key the engine cannot read it.
  auto bare = db::Connection::open(file.string()).value();
  // SQLite reads the file lazily, so opening without a key succeeds and the failure shows only at
  // the first query.
  EXPECT_FALSE(bare.exec("SELECT count(*) FROM sqlite_master"));

  auto again = open_database(file, test_key(1));
  ASSERT_TRUE(again) << display(again.error());
  EXPECT_EQ(query_one(*again, "SELECT v FROM t"), "patient name");

  auto other = open_database(file, test_key(2));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), StoreError::wrong_key());
}

TEST(OpenDatabase, PlainSqliteFileIsWrongKeyNotADatabaseError) {
  TempDir dir;
  auto file = dir.path / "plain.db";
  {
    auto plain = db::Connection::open(file.string()).value();
    ASSERT_TRUE(plain.exec("CREATE TABLE t (v TEXT)"));
  }
  ASSERT_EQ(file_head(file), kPlainHeader);
  auto conn = open_database(file, test_key());
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), StoreError::wrong_key());
}

TEST(OpenDatabase, UnopenablePathsAreDatabaseErrors) {
  TempDir dir;
  // The length 6 keeps the NUL inside the second name. Read as a C string it would be just "a", a
  // different file that could be created without error.
  for (const fs::path& p : {dir.path / "missing-folder" / "x.db", fs::path(std::string("a\0b.db", 6))}) {
    auto conn = open_database(p, test_key());
    ASSERT_FALSE(conn) << p;
    EXPECT_EQ(conn.error().kind, StoreError::Kind::Sqlite) << p;
  }
}

TEST(OpenDatabase, SetsTheConnectionPragmas) {
  TempDir dir;
  auto conn = open_database(dir.path / "x.db", test_key()).value();
  EXPECT_EQ(query_one(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(conn, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(conn, "PRAGMA secure_delete"), 1);
  // In milliseconds, so a blocked statement retries for up to five seconds.
  EXPECT_EQ(query_int(conn, "PRAGMA busy_timeout"), 5000);
}

TEST(CheckIntegrity, SoundDatabasePasses) {
  MigratedDb m;
  auto g = m.lock();
  auto r = check_integrity(g.conn());
  EXPECT_TRUE(r) << display(r.error());
}

TEST(CheckIntegrity, DamagedPageIsReported) {
  TempDir dir;
  auto file = dir.path / "x.db";
  {
    auto conn = open_database(file, test_key()).value();
    // Leaving WAL mode makes the inserts go straight into the database file. The 400 rows of 500
    // characters take about 200,000 bytes, some 49 pages, so page 3 surely exists.
    ASSERT_TRUE(conn.exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (v TEXT) STRICT;"));
    ASSERT_TRUE(conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                          "INSERT INTO t SELECT printf('%0500d', i) FROM n;"));
  }
  // Flip one byte in the middle of the third page.
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Page 3 covers bytes 8192 to 12287, and this is byte 9192.
    f.seekg(4096 * 2 + 1000);
    char c = 0;
    f.read(&c, 1);
    // XOR with a nonzero value changes the byte whatever it was.
    c = static_cast<char>(c ^ 0x5a);
    // The read moved the position on by one, and a file stream also needs a seek between reading
    // and writing.
    f.seekp(4096 * 2 + 1000);
    f.write(&c, 1);
  }
  // Opening still succeeds with page 3 damaged; it takes the full check to find it.
  auto conn = open_database(file, test_key()).value();
  auto r = check_integrity(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Integrity) << display(r.error());
  EXPECT_NE(r.error().text.find("page 3"), std::string::npos) << r.error().text;
}

// The engine's page check reads every page past 4 GiB at a wrapped offset
// and reports it failing, on every sound file that large; only those rows go.
// A checkpoint that grows the file leaves the free pages it never wrote as
// zeros; only those findings are set aside, never a page with other bytes.
TEST(CheckIntegrity, PagesTheEngineNeverWroteAreNoFinding) {
  TempDir dir;
  const auto file = dir.path / "pages.db";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(4096, 'a') << std::string(4096, '\0') << std::string(4095, '\0') << 'x';
  }
  const std::vector<std::string> rows = {
      "HMAC verification failed for page 1",  // other bytes
      "HMAC verification failed for page 2",  // zeros: never written
      "HMAC verification failed for page 3",  // zeros but its last byte
      "HMAC verification failed for page 9",  // past the end of the file
      "HMAC is not enabled, unable to integrity check",
  };
  // The file is three pages, 12288 bytes, long. Page 9 would start at byte 32768, so there are no
  // zeros to excuse it and its finding stays, as does the row that names no page.
  EXPECT_EQ(without_unwritten_pages(rows, file, 4096),
            (std::vector<std::string>{"HMAC verification failed for page 1", "HMAC verification failed for page 3",
                                      "HMAC verification failed for page 9",
                                      "HMAC is not enabled, unable to integrity check"}));
}

TEST(CheckIntegrity, CipherFindingsPastTheFirstFourGibAreTheEnginesOwnMisreading) {
  // Page n starts at (n - 1) * 4096. Page 1048576 therefore starts just below 4 GiB and is kept,
  // while 1048577 starts exactly at 4 GiB and is dropped. Page 1048578 should be read at 4 GiB +
  // 4096, and its row shows the wrapped offset 4096. The invalid-size row is kept despite its high
  // page number, because only the HMAC and read-error texts are set aside.
  const std::vector<std::string> rows = {
      "HMAC verification failed for page 3",
      "HMAC verification failed for page 1048576",
      "HMAC verification failed for page 1048577",
      "HMAC operation failed for page 2369660",
      "error reading 4096 bytes from file page 1048578 at offset 4096",
      "error reading 4096 bytes from file page 12 at offset 45056",
      "page 2369661 has an invalid size of 100 bytes",
      "HMAC is not enabled, unable to integrity check",
  };
  EXPECT_EQ(credible_cipher_findings(rows, 4096),
            (std::vector<std::string>{"HMAC verification failed for page 3", "HMAC verification failed for page 1048576",
                                      "error reading 4096 bytes from file page 12 at offset 45056",
                                      "page 2369661 has an invalid size of 100 bytes",
                                      "HMAC is not enabled, unable to integrity check"}));
  // A larger page reaches 4 GiB sooner.
  EXPECT_EQ(credible_cipher_findings({"HMAC verification failed for page 524289"}, 8192), std::vector<std::string>{});
  // 4 GiB / 8192 = 524288, so this is the last page that starts below the limit.
  EXPECT_EQ(credible_cipher_findings({"HMAC verification failed for page 524288"}, 8192).size(), 1u);
}

TEST(CheckFailureKind, OnlyDamageIsAFindingAndReadErrorsAreCountedApart) {
  using Kind = CheckFailure::Kind;
  // Extended codes carry their primary code in the low byte, and those listed here fall in the
  // same class as that primary code.
  const std::vector<std::pair<int, Kind>> cases = {
      {SQLITE_CORRUPT, Kind::Finding},       {SQLITE_CORRUPT_INDEX, Kind::Finding}, {SQLITE_NOTADB, Kind::Finding},
      {SQLITE_IOERR, Kind::ReadError},       {SQLITE_IOERR_READ, Kind::ReadError},  {SQLITE_IOERR_SHORT_READ, Kind::ReadError},
      {SQLITE_BUSY, Kind::NotRun},           {SQLITE_BUSY_SNAPSHOT, Kind::NotRun},  {SQLITE_LOCKED, Kind::NotRun},
      {SQLITE_INTERRUPT, Kind::NotRun},      {SQLITE_NOMEM, Kind::NotRun},          {SQLITE_CANTOPEN, Kind::NotRun},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(check_failure_kind(code), kind) << code;
}

TEST(DatabaseLock, HolderDyingMidTransactionPoisonsTheLockForGood) {
  MigratedDb m;
  std::thread holder([&] {
    // The catch stands outside the guard's scope, so the guard is destroyed by the exception
    // passing through. An exception leaving the thread function would end the whole process.
    try {
      auto g = m.lock();
      auto tx = Transaction::begin(g).value();
      ASSERT_TRUE(g.conn().exec("INSERT INTO meta(key, value) VALUES ('half', 'done')"));
      throw std::runtime_error("holder died");
    } catch (const std::runtime_error&) {
    }
  });
  holder.join();
  // The second attempt shows that a refused lock does not clear the poison.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto g = lock_database(*m.db);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), ApiError::internal("database lock poisoned"));
  }
}

TEST(DatabaseLock, OpenTransactionIsRolledBackAtReleaseWithoutPoisoning) {
  MigratedDb m;
  {
    auto g = m.lock();
    // A raw BEGIN has no Transaction object to undo it, so the rollback can only come from the
    // guard's release.
    ASSERT_TRUE(g.conn().exec("BEGIN; INSERT INTO meta(key, value) VALUES ('left', 'open');"));
  }
  auto g = lock_database(*m.db);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->conn().in_transaction());
  EXPECT_EQ(query_one(g->conn(), "SELECT value FROM meta WHERE key = 'left'"), std::nullopt);
}

TEST(DatabaseLock, ErrorsReturnedNormallyDoNotPoison) {
  MigratedDb m;
  {
    auto g = m.lock();
    EXPECT_FALSE(g.conn().exec("SELECT * FROM no_such_table"));
  }
  EXPECT_TRUE(lock_database(*m.db));
}

TEST(DatabaseLock, AHaltWaitsForTheHolderThenRefusesEveryLaterLockWithItsFirstError) {
  MigratedDb m;
  std::atomic<bool> halted{false};
  // Outlives the guard's block because it must be joined after the release: the halt waits for the
  // lock, so joining inside the block would deadlock.
  std::thread halter;
  {
    auto g = m.lock();
    halter = std::thread([&] {
      halt_database(*m.db, ApiError::internal("integrity check failed: page 9"));
      halted = true;
    });
    // The holder's transaction is not cut off: the halt waits for it.
    auto tx = Transaction::begin(g).value();
    ASSERT_TRUE(g.conn().exec("INSERT INTO meta(key, value) VALUES ('last', 'write')"));
    ASSERT_TRUE(tx.commit());
    // Gives the halt time to finish wrongly if it did not wait for the holder.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(halted);
  }
  halter.join();
  // The first halt's error stays in force; this later one must not replace it.
  halt_database(*m.db, ApiError::internal("a later error"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto g = lock_database(*m.db);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), ApiError::internal("integrity check failed: page 9"));
  }
  // What the holder committed before the halt is there.
  auto file = open_database(m.file, test_key()).value();
  EXPECT_EQ(query_one(file, "SELECT value FROM meta WHERE key = 'last'"), "write");
}

TEST(DatabaseLock, SerialisesHolders) {
  MigratedDb m;
  // Plain integers, guarded by nothing but the database lock under test.
  int inside = 0, most = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto g = m.lock();
        // Yielding between the increment and the decrement invites other threads in. Two holders
        // at once would raise `most` to 2.
        most = std::max(most, ++inside);
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most, 1);
}

// Takes and releases the lock on this thread, held for at least `held`.
void hold_lock(MigratedDb& m, std::chrono::milliseconds held) {
  auto g = m.lock();
  std::this_thread::sleep_for(held);
}

TEST(DatabaseLock, LongestHoldNamesTheTagOfTheHoldingThread) {
  MigratedDb m;
  (void)take_longest_lock_hold(*m.db);  // the migrations' hold
  const auto ms = std::chrono::milliseconds(1);
  {
    const LockHoldTag outer("outer");
    {
      const LockHoldTag inner("inner");
      hold_lock(m, ms);
    }
    // Taking also clears the record, so the next hold becomes the longest even though each lasts
    // about a millisecond.
    EXPECT_EQ(take_longest_lock_hold(*m.db).tag, "inner");
    hold_lock(m, ms);  // the inner tag has given way to the outer one again
    EXPECT_EQ(take_longest_lock_hold(*m.db).tag, "outer");
    // The outer tag is still alive on the creating thread, but the new thread starts with none, so
    // its hold is recorded with an empty tag.
    std::thread([&] { hold_lock(m, ms); }).join();  // tags belong to their thread
    EXPECT_EQ(take_longest_lock_hold(*m.db).tag, "");
  }
  hold_lock(m, ms);
  EXPECT_EQ(take_longest_lock_hold(*m.db).tag, "");
}

TEST(DatabaseLock, LongestHoldIsKeptUntilTaken) {
  MigratedDb m;
  (void)take_longest_lock_hold(*m.db);
  std::thread([&] {
    const LockHoldTag tag("slow");
    hold_lock(m, std::chrono::milliseconds(200));
  }).join();
  {
    const LockHoldTag tag("quick");
    // The discarded guard is released at the end of the statement, giving twenty short holds that
    // must not displace the 200 ms one.
    for (int i = 0; i < 20; ++i) (void)m.lock();
  }
  // Reading leaves the record in place, so the take below returns the same hold and only then is
  // the record empty.
  const LockHold longest = longest_lock_hold(*m.db);
  EXPECT_EQ(longest.tag, "slow");
  EXPECT_GE(longest.held, std::chrono::milliseconds(200));
  EXPECT_EQ(take_longest_lock_hold(*m.db), longest);
  EXPECT_EQ(longest_lock_hold(*m.db), LockHold{});
}

TEST(Transaction, CommitKeepsAndScopeExitRollsBack) {
  MigratedDb m;
  auto g = m.lock();
  {
    auto tx = Transaction::begin(g).value();
    ASSERT_TRUE(g.conn().exec("INSERT INTO meta(key, value) VALUES ('kept', '1')"));
    ASSERT_TRUE(tx.commit());
  }
  {
    auto tx = Transaction::begin(g).value();
    ASSERT_TRUE(g.conn().exec("INSERT INTO meta(key, value) VALUES ('dropped', '1')"));
  }
  EXPECT_FALSE(g.conn().in_transaction());
  // With a single row left, the joined list is just its key; a surviving second row would add to
  // it.
  EXPECT_EQ(query_one(g.conn(), "SELECT group_concat(key) FROM meta"), "kept");
}

// Another connection (a backup's checkpoint) may hold the file's write lock
// for a moment. A transaction that reads before it writes must wait for it,
// not be refused at its first write.
TEST(Transaction, WaitsForAnotherConnectionsShortHoldOfTheWriteLock) {
  MigratedDb m;
  // A separate connection, which the database guard does not hold back; only SQLite's own file
  // lock stands between the two.
  auto other = open_database(m.file, m.key).value();
  std::promise<void> holding;
  std::thread holder([&] {
    // IMMEDIATE takes the write lock at once, not at the first insert, so it is held before
    // `holding` is signalled.
    other.exec("BEGIN IMMEDIATE").value();
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("INSERT INTO meta(key, value) VALUES ('other', '1'); COMMIT").value();
  });
  holding.get_future().wait();
  auto g = m.lock();
  // DV_TRY returns from the lambda on an error, so the thread below is still joined. Leaving the
  // test with a joinable thread would end the process.
  auto written = [&]() -> Result<void, StoreError> {
    // The wait has to happen here. Once a WAL transaction has read, SQLite refuses to make it a
    // writer while another holds the lock, without using the busy timeout. The 300 ms hold is well
    // within the 5000 ms timeout.
    auto tx = DV_TRY(Transaction::begin(g));
    (void)query_one(g.conn(), "SELECT count(*) FROM meta");
    DV_TRY(g.conn().exec("INSERT INTO meta(key, value) VALUES ('ours', '1')"));
    return tx.commit();
  }();
  holder.join();
  ASSERT_TRUE(written) << display(written.error());
  EXPECT_EQ(query_one(g.conn(), "SELECT group_concat(key, ',') FROM (SELECT key FROM meta WHERE key IN ('other', 'ours') ORDER BY key)"), "other,ours");
}

}  // namespace
}  // namespace dv::storage
