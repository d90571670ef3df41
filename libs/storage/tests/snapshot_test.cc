// The read-only snapshot connections: what they see, that one snapshot stays
// fixed while the locked connection commits, that they cannot write, that
// several long reads run side by side up to the pool's size, and the
// read-write connection for whole-database copies.
#include "dv/storage/snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "store_fixture.h"

namespace dv::storage {
namespace {

using testing::MigratedDb;
using testing::query_int;

// Gives each test its own migrated database and a reader set to the same file and key. The reader
// is declared after m, so it is destroyed first and m outlives it.
struct SnapshotTest : ::testing::Test {
  MigratedDb m;
  SnapshotReader reader;
  SnapshotTest() { reader.set_database(m.file, m.key); }

  // Takes the database lock for this one insert and drops it on return, so a test can call it
  // while a snapshot read is still open.
  void put(const std::string& key) {
    auto g = m.lock();
    auto st = g.conn().prepare("INSERT INTO meta (key, value) VALUES (?, 'v')").value();
    st.bind_all(key).value();
    st.run().value();
  }
  // Opens a fresh snapshot on each call, so the count reflects what was committed before the call.
  // The 'snap' prefix keeps other rows of meta out of the result.
  Result<std::int64_t, StoreError> count_snapshot() {
    return reader.with_snapshot([](db::Connection& c) -> Result<std::int64_t, StoreError> {
      return query_int(c, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'");
    });
  }
};

TEST_F(SnapshotTest, SeesWhatTheLockedConnectionCommitted) {
  EXPECT_EQ(count_snapshot().value(), 0);
  put("snap1");
  EXPECT_EQ(count_snapshot().value(), 1);
  put("snap2");
  EXPECT_EQ(count_snapshot().value(), 2);
}

TEST_F(SnapshotTest, OneReadKeepsItsSnapshotWhileAWriterCommits) {
  put("snap1");
  // Both counts run inside one callback and so in one read. The insert between them must not show:
  // before and after are both 1, and the count after the callback is 2.
  auto seen = reader.with_snapshot([&](db::Connection& c) -> Result<std::pair<std::int64_t, std::int64_t>, StoreError> {
    std::int64_t before = query_int(c, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'");
    put("snap2");  // the database lock is free while the snapshot reads
    std::int64_t after = query_int(c, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'");
    return std::pair{before, after};
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->first, 1);
  EXPECT_EQ(seen->second, 1);
  EXPECT_EQ(count_snapshot().value(), 2);
}

TEST_F(SnapshotTest, RefusesWritesButKeepsTemporaryTables) {
  auto r = reader.with_snapshot([](db::Connection& c) -> Result<void, StoreError> {
    EXPECT_FALSE(c.exec("INSERT INTO meta (key, value) VALUES ('snapx', 'v')").has_value());
    EXPECT_FALSE(c.exec("DELETE FROM meta").has_value());
    DV_TRY(c.exec("CREATE TEMP TABLE t AS SELECT key FROM meta"));
    DV_TRY(c.exec("DROP TABLE t"));
    // In SQLite the value 2 means MEMORY, so temporary tables are not spilled to a file.
    EXPECT_EQ(query_int(c, "PRAGMA temp_store"), 2);
    return {};
  });
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text);
  // The refused key 'snapx' matches the counted prefix, so an insert that slipped through would
  // give 1 here.
  EXPECT_EQ(count_snapshot().value(), 0);
}

TEST_F(SnapshotTest, AWrongKeyOrNoDatabaseIsAnError) {
  SnapshotReader unset;
  // The callback would return 1 if it ran, so the error has to come from the reader itself.
  auto none = unset.with_snapshot([](db::Connection&) -> Result<int, StoreError> { return 1; });
  EXPECT_FALSE(none.has_value());

  SnapshotReader wrong;
  // Seed 9 starts the key at 9 * 31 = 279, cut to 23 in a byte, while the default seed 7 starts at
  // 217, so the two keys differ in every byte.
  wrong.set_database(m.file, testing::test_key(9));
  auto r = wrong.with_snapshot([](db::Connection&) -> Result<int, StoreError> { return 1; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, StoreError::Kind::WrongKey);
}

TEST_F(SnapshotTest, AFailingReadLeavesTheConnectionReady) {
  // The missing table makes exec fail and DV_TRY carries that error out through with_snapshot. A
  // later read that met a transaction left open by this one could miss snap1.
  auto bad = reader.with_snapshot([](db::Connection& c) -> Result<void, StoreError> {
    DV_TRY(c.exec("SELECT * FROM no_such_table"));
    return {};
  });
  EXPECT_FALSE(bad.has_value());
  put("snap1");
  EXPECT_EQ(count_snapshot().value(), 1);
}

// Holds a read transaction open on another thread until released.
struct HeldRead {
  std::promise<void> inside;
  std::promise<void> release;
  std::thread thread;
  // Written by the thread and read in finish() after the join, so it needs no lock of its own.
  Result<std::int64_t, StoreError> seen = std::int64_t{-1};

  // Returns once the first count has run. That query, not the opening of the transaction alone, is
  // what surely fixes the snapshot, so a put() after the constructor comes too late for this read.
  explicit HeldRead(SnapshotReader& reader) {
    auto in = inside.get_future();
    thread = std::thread([&reader, this, go = release.get_future()]() mutable {
      seen = reader.with_snapshot([&](db::Connection& c) -> Result<std::int64_t, StoreError> {
        std::int64_t n = query_int(c, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'");
        inside.set_value();
        go.wait();
        // Packs both counts into one number. With no rows at the start the result is 0; if one
        // later insert became visible it would be 0 + 100 * 1 = 100.
        return n + 100 * query_int(c, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'");
      });
    });
    in.wait();
  }
  // Call it exactly once: the promise can be set only once, and a std::thread that is still
  // joinable when destroyed ends the program.
  std::int64_t finish() {
    release.set_value();
    thread.join();
    return seen.value();
  }
};

TEST_F(SnapshotTest, TwoLongReadsRunSideBySideEachOnItsOwnSnapshot) {
  HeldRead first(reader);
  put("snap1");
  // The second read completes while the first still holds its transaction.
  auto second = std::async(std::launch::async, [&] {
    return reader.with_snapshot([](db::Connection& c) -> Result<std::pair<std::int64_t, std::int64_t>, StoreError> {
      return std::pair{query_int(c, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'"),
                       query_int(c, "PRAGMA temp_store")};
    });
  });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the second read waited for the first";
  auto [count, temp_store] = second.get().value();
  EXPECT_EQ(count, 1);
  // Checked on the second read as well, because temp_store is a setting of each connection and the
  // first connection is still held.
  EXPECT_EQ(temp_store, 2);
  EXPECT_EQ(first.finish(), 0);  // its snapshot stayed before the write, start to end
}

TEST_F(SnapshotTest, ReadsBeyondThePoolsSizeWaitForAFreeConnection) {
  SnapshotReader one(1);
  one.set_database(m.file, m.key);
  HeldRead first(one);
  put("snap1");
  // The async policy starts the task on its own thread at once; a deferred task would never report
  // the timeout expected below.
  auto second = std::async(std::launch::async, [&] {
    return one.with_snapshot([](db::Connection& c) -> Result<std::int64_t, StoreError> {
      return query_int(c, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'");
    });
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Must come before second.get(), which would otherwise wait for the single connection that this
  // read holds.
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.get().value(), 1);  // the same connection, on a fresh snapshot
}

TEST_F(SnapshotTest, AnotherDatabaseIsReadOnceSetEvenWhileAReadIsOpen) {
  MigratedDb other;
  {
    auto g = other.lock();
    ASSERT_TRUE(g.conn().exec("INSERT INTO meta (key, value) VALUES ('snapA', 'v'), ('snapB', 'v')"));
  }
  HeldRead first(reader);
  reader.set_database(other.file, other.key);
  EXPECT_EQ(count_snapshot().value(), 2);
  EXPECT_EQ(first.finish(), 0);  // the read already begun ends on its own database
  // Repeated after the old read has ended: its connection belongs to the former database, and
  // reusing it would give 0 instead of 2.
  EXPECT_EQ(count_snapshot().value(), 2);
}

TEST_F(SnapshotTest, ACopyConnectionWritesOnlyIntoItsAttachedTargetFromOneSnapshot) {
  put("snap1");
  auto conn = reader.open_copy_connection().value();
  ASSERT_TRUE(conn.exec("ATTACH DATABASE ':memory:' AS target KEY ''"));
  ASSERT_TRUE(conn.exec("BEGIN"));
  // A plain BEGIN takes no snapshot until the first read, so this count also pins it. Without it
  // the export would be the first read, after snap2 was committed, and would copy 2 rows instead
  // of 1.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM meta WHERE key LIKE 'snap%'"), 1);
  put("snap2");  // the lock is free while the copy reads
  ASSERT_TRUE(conn.exec("SELECT sqlcipher_export('target')"));
  ASSERT_TRUE(conn.exec("COMMIT"));
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM target.meta WHERE key LIKE 'snap%'"), 1);
  EXPECT_EQ(query_int(conn, "PRAGMA temp_store"), 2);
  ASSERT_TRUE(conn.exec("DETACH DATABASE target"));
  EXPECT_EQ(count_snapshot().value(), 2);

  SnapshotReader unset;
  EXPECT_FALSE(unset.open_copy_connection().has_value());
}

}  // namespace
}  // namespace dv::storage
