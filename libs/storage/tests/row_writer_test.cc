/*
 * Writes rows through insert_row, update_row and soft_delete on a migrated database, then reads
 * the business table and change_log back to check that both agree. The RowWriter tests share a
 * fixture whose guard is taken at construction and handed to the writes, so a test sees its own
 * rows on one connection. Time comes from a hand-moved clock, which makes the expected timestamps
 * exact. The two ChangePayload tests need no database: they call change_payload directly and fix
 * the JSON text that the journal tests then rely on.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// The ids differ only in their last digit, so an org, branch or device id stored in a neighbour's
// column fails the insert test.
const DeviceIdentity kDevice{"0190a5b2-0000-7000-8000-00000000000a", "0190a5b2-0000-7000-8000-00000000000b",
                             "0190a5b2-0000-7000-8000-00000000000c"};
const Uuid kWriterUser = Uuid::parse("0190a5b2-0000-7000-8000-0000000000ff").value();

// Member order matters: the database is built on the clock and the guard on the database, and
// destruction runs backwards, so the guard goes before the database it locks.
class RowWriter : public ::testing::Test {
 protected:
  // Stands still until a test calls advance: after advance(5) a write is stamped 1700000000005.
  ManualClock clock{1'700'000'000'000};
  MigratedDb m{clock};
  DatabaseGuard g = m.lock();
  // Carries no user, so rows written with it have a NULL created_by.
  WriterIdentity system = WriterIdentity::of(kDevice);

  // EXPECT is used because gtest's ASSERT macros cannot return from a function with a result. The
  // error is read only when the check fails, as gtest evaluates the streamed message only then.
  Uuid add_referrer(const std::string& name, const WriterIdentity& w) {
    Uuid id = new_uuid_v7();
    auto r = insert_row(g, Table::referrers, w, id, {{"name", name}, {"phone", "98450"}});
    EXPECT_TRUE(r) << display(r.error());
    return id;
  }

  // "version|updated_at|deleted_at" of a referrer.
  std::string state(const Uuid& id) {
    // ifnull is needed because || with a NULL operand yields NULL, which would blank the whole
    // text for a live row. Deleted rows are not filtered out, so the tests can inspect them.
    return query_one(g.conn(), "SELECT version || '|' || updated_at || '|' || ifnull(deleted_at, '-') "
                               "FROM referrers WHERE id = '" + id.to_string() + "'")
        .value_or("missing");
  }

  // "op|payload" of every journal row, oldest first.
  std::vector<std::string> journal() {
    std::vector<std::string> rows;
    auto st = g.conn().prepare("SELECT op || '|' || payload FROM change_log ORDER BY seq").value();
    while (st.step().value()) rows.push_back(st.column_text(0));
    return rows;
  }
};

// One insert must leave one complete row and one journal entry. The journal holds only the columns
// the caller passed, while ids, times and version appear in the row.
TEST_F(RowWriter, InsertFillsTheStandardColumnsAndJournalsTheCallersColumns) {
  Uuid id = new_uuid_v7();
  // Passed as name, code, price but journalled as code, name, price, which shows that the payload
  // order does not follow the caller.
  ASSERT_TRUE(insert_row(g, Table::tests, system, id, {{"name", "Haemoglobin"}, {"code", "HB"}, {"price", 15000}}));

  auto row = g.conn()
                 .prepare("SELECT id, org_id, branch_id, device_id, created_at, created_by, updated_at, version, "
                          "deleted_at, code, name, price FROM tests")
                 .value();
  ASSERT_TRUE(row.step().value());
  EXPECT_EQ(row.column_text(0), id.to_string());
  EXPECT_EQ(row.column_text(1), kDevice.org_id);
  EXPECT_EQ(row.column_text(2), kDevice.branch_id);
  EXPECT_EQ(row.column_text(3), kDevice.device_id);
  EXPECT_EQ(row.column_int(4), 1'700'000'000'000);
  EXPECT_TRUE(row.is_null(5));  // the system writes without a user
  EXPECT_EQ(row.column_int(6), 1'700'000'000'000);
  EXPECT_EQ(row.column_int(7), 1);
  EXPECT_TRUE(row.is_null(8));
  EXPECT_EQ(row.column_text(9), "HB");

  auto log = g.conn().prepare("SELECT at, device_id, entity, entity_id, op, payload, synced_at FROM change_log").value();
  ASSERT_TRUE(log.step().value());
  EXPECT_EQ(log.column_int(0), 1'700'000'000'000);
  EXPECT_EQ(log.column_text(1), kDevice.device_id);
  EXPECT_EQ(log.column_text(2), "tests");
  EXPECT_EQ(log.column_text(3), id.to_string());
  EXPECT_EQ(log.column_text(4), "insert");
  EXPECT_EQ(log.column_text(5), R"({"code":"HB","name":"Haemoglobin","price":15000})");
  // A new journal row starts with synced_at NULL.
  EXPECT_TRUE(log.is_null(6));
  // A second step finding no row proves that the insert was journalled once.
  EXPECT_FALSE(log.step().value());
}

TEST_F(RowWriter, InsertByAUserStampsCreatedBy) {
  Uuid id = add_referrer("Dr. Rao", WriterIdentity::of(kDevice, kWriterUser));
  EXPECT_EQ(query_one(g.conn(), "SELECT created_by FROM referrers WHERE id = '" + id.to_string() + "'"),
            kWriterUser.to_string());
}

// Three inserts, of which only the middle one succeeds, so the journal must end with a single row.
TEST_F(RowWriter, FailedInsertJournalsNothing) {
  // price must not be negative; the uniqueness text reaches the user as a sentence.
  EXPECT_FALSE(insert_row(g, Table::tests, system, new_uuid_v7(), {{"code", "X"}, {"name", "X"}, {"price", -1}}));
  ASSERT_TRUE(insert_row(g, Table::tests, system, new_uuid_v7(), {{"code", "X"}, {"name", "X"}, {"price", 1}}));
  // Only the code repeats; the name differs, so the refusal can come only from the unique code.
  auto dup = insert_row(g, Table::tests, system, new_uuid_v7(), {{"code", "X"}, {"name", "Y"}, {"price", 1}});
  ASSERT_FALSE(dup);
  EXPECT_EQ(store_error_to_api(dup.error()), ApiError::validation("This code or number is already in use"));
  EXPECT_EQ(journal().size(), 1u);
}

// Versions run 1 on insert, then 2, 3 and 4 on the updates. The last call still claims 3 against a
// stored 4 and must change neither the row nor the journal.
TEST_F(RowWriter, UpdateChecksTheVersionTheClientSaw) {
  Uuid id = add_referrer("Dr. Rao", system);
  // With nullopt no version is compared, yet the version still rises from 1 to 2, which the next
  // call relies on.
  ASSERT_TRUE(update_row(g, Table::referrers, system, id, std::nullopt, {{"phone", "1"}}));
  clock.advance(5);
  ASSERT_TRUE(update_row(g, Table::referrers, system, id, 2, {{"phone", "2"}}));
  ASSERT_EQ(state(id), "3|1700000000005|-");

  clock.advance(5);
  ASSERT_TRUE(update_row(g, Table::referrers, system, id, 3, {{"name", "Dr. A. Rao"}, {"active", false}}));
  EXPECT_EQ(state(id), "4|1700000000010|-");
  EXPECT_EQ(journal().back(), R"(update|{"active":0,"name":"Dr. A. Rao"})");

  auto stale = update_row(g, Table::referrers, system, id, 3, {{"phone", "3"}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), StoreError::conflict());
  EXPECT_EQ(state(id), "4|1700000000010|-");
  // One insert and three successful updates; the conflict adds nothing.
  EXPECT_EQ(journal().size(), 4u);
}

// An empty column list still raises the version, moves updated_at and journals an empty object.
TEST_F(RowWriter, UpdateWithoutColumnsStillCountsAsAWrite) {
  Uuid id = add_referrer("Dr. Rao", system);
  clock.advance(7);
  ASSERT_TRUE(update_row(g, Table::referrers, system, id, 1, {}));
  EXPECT_EQ(state(id), "2|1700000000007|-");
  EXPECT_EQ(journal().back(), "update|{}");
}

// Deleting keeps the row, raises its version and gives updated_at and deleted_at the same time.
// From then on the row counts as absent for writers.
TEST_F(RowWriter, SoftDeleteMarksTheRowAndLaterWritesFindNothing) {
  Uuid id = add_referrer("Dr. Rao", system);
  clock.advance(9);
  ASSERT_TRUE(soft_delete(g, Table::referrers, system, id));
  EXPECT_EQ(state(id), "2|1700000000009|1700000000009");
  EXPECT_EQ(journal().back(), "delete|{}");

  const auto gone = StoreError::not_found("referrers");
  EXPECT_EQ(soft_delete(g, Table::referrers, system, id).error(), gone);
  // Version 2 is the deleted row's current version, so the answer is not_found because of the
  // deletion, not a conflict.
  EXPECT_EQ(update_row(g, Table::referrers, system, id, 2, {{"phone", "1"}}).error(), gone);
  EXPECT_EQ(update_row(g, Table::referrers, system, id, std::nullopt, {{"phone", "1"}}).error(), gone);
  // An id that never existed gets the same answer as a deleted one.
  EXPECT_EQ(update_row(g, Table::referrers, system, new_uuid_v7(), std::nullopt, {}).error(), gone);
  EXPECT_EQ(store_error_to_api(gone), ApiError::not_found("referrers not found"));
  EXPECT_EQ(journal().size(), 2u);
}

// SQLite asks this callback while it compiles a statement. Denying only SQLITE_SELECT lets a plain
// UPDATE through and makes a SELECT fail to prepare.
int deny_selects(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_SELECT ? SQLITE_DENY : SQLITE_OK;
}

// Version 7 does not match the stored 1, so telling a stale version from a missing row takes a
// SELECT. When that is denied, the caller must get SQLite's error rather than a conflict or
// not_found.
TEST_F(RowWriter, AFailingProbeIsAnsweredAsTheDatabaseError) {
  Uuid id = add_referrer("Dr. Rao", system);
  sqlite3_set_authorizer(g.conn().handle(), deny_selects, nullptr);
  auto r = update_row(g, Table::referrers, system, id, 7, {{"phone", "1"}});
  // Removed before the assertions, because a failing ASSERT_FALSE leaves the test at once and the
  // callback would stay installed.
  sqlite3_set_authorizer(g.conn().handle(), nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Sqlite);
  EXPECT_EQ(r.error().text, "not authorized");
}

TEST_F(RowWriter, RolledBackWriteLeavesNeitherRowNorJournal) {
  {
    // The transaction needs a name to live until the closing brace, where it ends without a commit
    // and takes both the row and its journal entry with it.
    auto tx = Transaction::begin(g).value();
    add_referrer("Dr. Rao", system);
  }
  EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM referrers"), 0);
  EXPECT_TRUE(journal().empty());
}

// Covers the value kinds one by one. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
// integers must not pass through one. Whole doubles keep their ".0", 0.00001 stays plain while
// 0.0000099 turns into 9.9e-6, and NaN and infinity become null because JSON has no form for them.
TEST(ChangePayload, ValuesAreWrittenInTheirJournalForms) {
  // These bytes must not show up in the journal: a blob is replaced by a fixed marker.
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  struct Case {
    SqlValue value;
    std::string json;
  } cases[] = {
      {db::Null{}, "null"},
      {std::optional<std::string>{}, "null"},
      {-5, "-5"},
      {std::int64_t{9'007'199'254'740'993}, "9007199254740993"},
      {true, "1"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {12.25, "12.25"},
      {0.5, "0.5"},
      {1e16, "1e+16"},
      {0.000001, "1e-6"},
      {0.00001, "0.00001"}, {0.0000099, "9.9e-6"},
      {1.5e-7, "1.5e-7"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {"say \"hi\"\nback\\slash\ttab", R"("say \"hi\"\nback\\slash\ttab")"},
      {std::string("\x01\x1f\b\f\r", 5), R"("\u0001\u001f\b\f\r")"},
      {"डॉ. राव", "\"डॉ. राव\""},
      {Bytes(png, png + 4), R"("<blob>")"},
      {kWriterUser, "\"0190a5b2-0000-7000-8000-0000000000ff\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(change_payload({{"v", c.value}}), "{\"v\":" + c.json + "}") << c.json;
  }
}

// Sorting makes equal column sets give equal text. By byte, '2' (0x32) comes before '_' (0x5F), so
// code2 precedes code_2, and code comes first as the prefix of both.
TEST(ChangePayload, KeysAreSortedByByteWhateverTheCallersOrder) {
  EXPECT_EQ(change_payload({}), "{}");
  EXPECT_EQ(change_payload({{"name", "a"}, {"code", "b"}, {"active", 1}, {"code_2", 2}, {"code2", 3}}),
            R"({"active":1,"code":"b","code2":3,"code_2":2,"name":"a"})");
}

}  // namespace
}  // namespace dv::storage
