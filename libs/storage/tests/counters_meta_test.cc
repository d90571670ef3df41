/*
 * Checks the small values kept in the store: numbered counters, key and text pairs in meta, and
 * the three ids that identify a device. The tests share one fixture that opens a migrated database
 * and holds its lock for the whole test, so each call goes through the same guard. The device ids
 * are themselves meta rows, which is why some tests read or plant them through the meta calls.
 */
#include <gtest/gtest.h>

#include "dv/storage/counters.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/meta.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

class StoreValues : public ::testing::Test {
 protected:
  MigratedDb m;
  // Declared after `m` so that it is destroyed first and the lock is released while the database
  // still exists.
  DatabaseGuard g = m.lock();
};

TEST_F(StoreValues, CountersCountPerScopeAndGiveNumbersBackOnRollback) {
  EXPECT_EQ(next_counter(g, "patient"), 1u);
  EXPECT_EQ(next_counter(g, "patient"), 2u);
  EXPECT_EQ(next_counter(g, "order:day:2024-04-01"), 1u);
  {
    // Never committed, so leaving the block rolls the increment back and 3 is handed out a second
    // time.
    auto tx = Transaction::begin(g).value();
    EXPECT_EQ(next_counter(g, "patient"), 3u);
  }
  EXPECT_EQ(next_counter(g, "patient"), 3u);
}

TEST_F(StoreValues, CounterBeyondItsRangeIsRefusedAndLeftAsItWas) {
  // 4294967294 is one below the largest 32-bit unsigned value, so one more step succeeds and the
  // next is refused. The negative row shows that a stored value below the range gets the same
  // overflow error.
  ASSERT_TRUE(g.conn().exec("INSERT INTO counters VALUES ('patient', 4294967294), ('neg', -2)"));
  EXPECT_EQ(next_counter(g, "patient"), 4294967295u);
  {
    auto tx = Transaction::begin(g).value();
    auto r = next_counter(g, "patient");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StoreError::integrity("counter patient overflow"));
    EXPECT_EQ(store_error_to_api(r.error()),
              ApiError::internal("integrity check failed: counter patient overflow"));
  }
  EXPECT_EQ(query_int(g.conn(), "SELECT value FROM counters WHERE scope = 'patient'"), 4294967295);
  EXPECT_EQ(next_counter(g, "neg").error(), StoreError::integrity("counter neg overflow"));
}

TEST_F(StoreValues, MetaValuesAreKeptByKey) {
  EXPECT_EQ(meta_get(g, "settings").value(), std::nullopt);
  ASSERT_TRUE(meta_set(g, "settings", "{\"a\":1}"));
  ASSERT_TRUE(meta_set(g, "settings", "{\"a\":2}"));
  EXPECT_EQ(meta_get(g, "settings").value(), "{\"a\":2}");
  ASSERT_TRUE(meta_delete(g, "settings"));
  EXPECT_EQ(meta_get(g, "settings").value(), std::nullopt);
  // Deleting a key that has no row counts as success.
  EXPECT_TRUE(meta_delete(g, "never-written"));
  // Text is stored unchanged, empty text included.
  ASSERT_TRUE(meta_set(g, "amend:x", ""));
  EXPECT_EQ(meta_get(g, "amend:x").value(), "");
}

TEST_F(StoreValues, DeviceIdentityIsCreatedOnceAndKept) {
  auto first = ensure_device_identity(g);
  ASSERT_TRUE(first);
  for (const std::string* id : {&first->org_id, &first->branch_id, &first->device_id}) {
    auto parsed = Uuid::parse(*id);
    ASSERT_TRUE(parsed) << *id;
    EXPECT_EQ(parsed->to_string(), *id);  // lower-case hyphenated
    // Eight digits, a hyphen, four digits and another hyphen fill indexes 0 to 13, so the version
    // digit is at 14.
    EXPECT_EQ((*id)[14], '7');            // version 7
  }
  EXPECT_NE(first->org_id, first->branch_id);
  EXPECT_NE(first->branch_id, first->device_id);
  EXPECT_EQ(meta_get(g, "device_id").value(), first->device_id);

  EXPECT_EQ(ensure_device_identity(g).value(), *first);
  // Three rows, one per id: the second call added none.
  EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM meta"), 3);
}

TEST_F(StoreValues, DeviceIdentityKeepsWhatIsStoredAndFillsTheRest) {
  // The planted text is no UUID, yet it is returned as stored: existing values are not validated
  // or replaced.
  ASSERT_TRUE(meta_set(g, "org_id", "kept as it is"));
  auto id = ensure_device_identity(g).value();
  EXPECT_EQ(id.org_id, "kept as it is");
  EXPECT_TRUE(Uuid::parse(id.branch_id));
  EXPECT_TRUE(Uuid::parse(id.device_id));
}

}  // namespace
}  // namespace dv::storage
