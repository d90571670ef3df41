// The read-only snapshot connection: what it sees, that one snapshot stays
// fixed while the locked connection commits, and that it cannot write.
#include "dv/storage/snapshot.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace dv::storage {
namespace {

using testing::MigratedDb;
using testing::query_int;

struct SnapshotTest : ::testing::Test {
  MigratedDb m;
  SnapshotReader reader;
  SnapshotTest() { reader.set_database(m.file, m.key); }

  void put(const std::string& key) {
    auto g = m.lock();
    auto st = g.conn().prepare("INSERT INTO meta (key, value) VALUES (?, 'v')").value();
    st.bind_all(key).value();
    st.run().value();
  }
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
    EXPECT_EQ(query_int(c, "PRAGMA temp_store"), 2);
    return {};
  });
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text);
  EXPECT_EQ(count_snapshot().value(), 0);
}

TEST_F(SnapshotTest, AWrongKeyOrNoDatabaseIsAnError) {
  SnapshotReader unset;
  auto none = unset.with_snapshot([](db::Connection&) -> Result<int, StoreError> { return 1; });
  EXPECT_FALSE(none.has_value());

  SnapshotReader wrong;
  wrong.set_database(m.file, testing::test_key(9));
  auto r = wrong.with_snapshot([](db::Connection&) -> Result<int, StoreError> { return 1; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, StoreError::Kind::WrongKey);
}

TEST_F(SnapshotTest, AFailingReadLeavesTheConnectionReady) {
  auto bad = reader.with_snapshot([](db::Connection& c) -> Result<void, StoreError> {
    DV_TRY(c.exec("SELECT * FROM no_such_table"));
    return {};
  });
  EXPECT_FALSE(bad.has_value());
  put("snap1");
  EXPECT_EQ(count_snapshot().value(), 1);
}

}  // namespace
}  // namespace dv::storage
