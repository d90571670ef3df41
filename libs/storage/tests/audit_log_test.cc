/*
 * Tests the audit log: how entries are hashed and chained, that its rows cannot be altered through
 * SQL, and that verification names the entry where an altered log breaks. The fixture holds one
 * migrated database, locked for the whole test, and a clock set by hand. Entries are written
 * through append_audit and read back with plain SQL, so the stored columns are checked apart from
 * the code that wrote them. Tests that alter rows must drop the triggers first, through tamper.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "dv/core/json/reader.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

const Uuid kAuditUser = Uuid::parse("0190a5b2-0000-7000-8000-000000000001").value();
const Uuid kOrder = Uuid::parse("0190a5b2-0000-7000-8000-0000000000aa").value();

// Known answers, computed once outside the program with
//   printf '%s\0%s\0…' <eight fields> | sha256sum
TEST(AuditEntryHash, MatchesKnownAnswers) {
  // A failure here means the hash input has changed, and entries already stored would no longer
  // verify. This case leaves the user and entity fields empty; the next fills them all and uses a
  // negative time.
  EXPECT_EQ(audit_entry_hash(kAuditGenesisHash, "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b", 1700000000000, "",
                             "backup.create", "", "", "{}"),
            "09d189db87f67f9ce03a8b1354708d0049bc583c84ea4384bebec8eba2b3c6ca");
  EXPECT_EQ(audit_entry_hash("5b2a0d6b3e1d3c1f2f2d6e2a5a8a1d9c4e7b0f3a6c9d2e5f8a1b4c7d0e3f6a9b",
                             "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7c", -1500, "0190a5b2-0000-7000-8000-000000000001",
                             "orders.cancel", "orders", "0190a5b2-0000-7000-8000-0000000000aa",
                             R"({"reason":"duplicate"})"),
            "7258f17fbed8946cbc021366b59a12ee138c423b8ae7cb9ce7e6db29b603b3f1");
}

// One stored row. The optional fields keep NULL apart from an empty string, a difference the hash
// does not show.
struct Entry {
  std::int64_t seq, at;
  std::string id;
  std::optional<std::string> user_id, entity, entity_id;
  std::string action, detail, prev_hash, hash;
};

class AuditLog : public ::testing::Test {
 protected:
  // The order of these members matters: the database is built with the clock, and the guard locks
  // that database. Destruction runs in reverse, so the lock is released first.
  ManualClock clock{1'700'000'000'000};
  MigratedDb m{clock};
  DatabaseGuard g = m.lock();

  std::vector<Entry> entries() {
    std::vector<Entry> out;
    auto st = g.conn()
                  .prepare("SELECT seq, at, id, user_id, entity, entity_id, action, detail, prev_hash, hash "
                           "FROM audit_log ORDER BY seq")
                  .value();
    while (st.step().value()) {
      out.push_back({st.column_int(0), st.column_int(1), st.column_text(2), st.get_opt_text(3).value(),
                     st.get_opt_text(4).value(), st.get_opt_text(5).value(), st.column_text(6), st.column_text(7),
                     st.column_text(8), st.column_text(9)});
    }
    return out;
  }

  void append(std::optional<Uuid> user, std::string_view action, std::optional<AuditEntity> entity,
              std::string_view detail_json) {
    // A failed assertion leaves only this helper, not the calling test, which goes on to its own
    // checks.
    auto r = append_audit(g, user, action, entity, json::parse(detail_json).value());
    ASSERT_TRUE(r) << display(r.error());
  }

  // Three entries: a system one, a user's on an order, one before 1970.
  void append_three() {
    append(std::nullopt, "backup.create", std::nullopt, R"({"path":"/b/x.qmbak"})");
    clock.advance(10);
    // The keys are out of order at both levels on purpose, so a test can see that the stored
    // detail has them sorted.
    append(kAuditUser, "orders.cancel", AuditEntity{Table::orders, kOrder}, R"({"reason":"dup","b":[1,{"d":1,"c":2}]})");
    // Time now runs backwards, so the third entry is older than the first, and the chain has to
    // follow seq rather than at.
    clock.set(-1500);
    append(kAuditUser, "settings.update", std::nullopt, "{}");
  }

  // Runs SQL with the append-only triggers out of the way, as someone editing
  // the file outside the program would.
  void tamper(const std::string& sql) {
    // The changes last unless the caller has opened a transaction around them and rolls it back.
    ASSERT_TRUE(g.conn().exec("DROP TRIGGER audit_no_update; DROP TRIGGER audit_no_delete;"));
    ASSERT_TRUE(g.conn().exec(sql));
  }
};

TEST_F(AuditLog, EntriesChainAndStoreTheirFieldsAsGiven) {
  append_three();
  auto e = entries();
  ASSERT_EQ(e.size(), 3u);

  EXPECT_EQ(e[0].prev_hash, kAuditGenesisHash);
  EXPECT_EQ(e[0].user_id, std::nullopt);
  EXPECT_EQ(e[0].entity, std::nullopt);
  EXPECT_EQ(e[0].entity_id, std::nullopt);
  EXPECT_EQ(e[0].at, 1'700'000'000'000);
  // Recomputed from the columns as read back, with empty strings where the row holds NULL.
  EXPECT_EQ(e[0].hash, audit_entry_hash(kAuditGenesisHash, e[0].id, e[0].at, "", "backup.create", "", "",
                                        R"({"path":"/b/x.qmbak"})"));

  EXPECT_EQ(e[1].prev_hash, e[0].hash);
  EXPECT_EQ(e[1].user_id, kAuditUser.to_string());
  EXPECT_EQ(e[1].entity, "orders");
  EXPECT_EQ(e[1].entity_id, kOrder.to_string());
  // Object keys are sorted inside the array's object as well, while the array keeps its own order.
  EXPECT_EQ(e[1].detail, R"({"b":[1,{"c":2,"d":1}],"reason":"dup"})");
  EXPECT_EQ(e[1].hash, audit_entry_hash(e[0].hash, e[1].id, e[1].at, kAuditUser.to_string(), "orders.cancel", "orders",
                                        kOrder.to_string(), e[1].detail));

  EXPECT_EQ(e[2].prev_hash, e[1].hash);
  EXPECT_EQ(e[2].at, -1500);
  for (const auto& entry : e) {
    // Parsing and printing the id again must give the same text, which shows it was stored in its
    // canonical form.
    EXPECT_EQ(Uuid::parse(entry.id)->to_string(), entry.id);
    EXPECT_EQ(entry.hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(verify_audit_chain(g).value(), std::nullopt);
}

TEST_F(AuditLog, EmptyLogVerifies) { EXPECT_EQ(verify_audit_chain(g).value(), std::nullopt); }

TEST_F(AuditLog, RowsCannotBeChangedOrRemoved) {
  // The rows are needed: SQLite's triggers fire once per affected row, so on an empty table these
  // statements would succeed.
  append_three();
  // An update that would change nothing is refused too.
  for (const char* sql : {"UPDATE audit_log SET action = 'x' WHERE seq = 1", "UPDATE audit_log SET seq = seq",
                          "DELETE FROM audit_log WHERE seq = 2", "DELETE FROM audit_log"}) {
    auto r = g.conn().exec(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error().message, "audit log is append-only") << sql;
  }
  EXPECT_EQ(entries().size(), 3u);
}

// Each case alters one thing in a fresh log of three entries and expects the seq of the first
// entry that no longer fits. After a deletion that is the following entry: with 2 gone, entry 3
// still names the hash of 2 as its predecessor; with 1 gone, entry 2 does not start from the
// genesis hash.
TEST_F(AuditLog, TamperedEntryIsFoundAtItsSeq) {
  struct Case {
    std::string sql;
    std::int64_t bad_seq;
  } cases[] = {
      {"UPDATE audit_log SET id = '0190a5b2-0000-7000-8000-0000000000ee' WHERE seq = 2", 2},
      {"UPDATE audit_log SET at = at + 1 WHERE seq = 2", 2},
      {"UPDATE audit_log SET user_id = NULL WHERE seq = 2", 2},
      {"UPDATE audit_log SET user_id = '' WHERE seq = 1", 1},  // NULL and '' hash alike
      {"UPDATE audit_log SET action = 'orders.view' WHERE seq = 3", 3},
      {"UPDATE audit_log SET entity = 'patients' WHERE seq = 2", 2},
      {"UPDATE audit_log SET entity_id = NULL WHERE seq = 2", 2},
      {"UPDATE audit_log SET detail = '{\"reason\":\"ok\"}' WHERE seq = 2", 2},
      {"UPDATE audit_log SET hash = upper(hash) WHERE seq = 3", 3},
      {"UPDATE audit_log SET prev_hash = hash WHERE seq = 1", 1},
      {"DELETE FROM audit_log WHERE seq = 2", 3},
      {"DELETE FROM audit_log WHERE seq = 1", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Never committed, so each round starts from an empty log and its entries are numbered 1 to 3
    // again, as the expected values assume.
    auto tx = Transaction::begin(g).value();
    append_three();
    tamper(c.sql);
    auto found = verify_audit_chain(g);
    ASSERT_TRUE(found) << display(found.error());
    if (c.sql.find("user_id = ''") != std::string::npos) {
      EXPECT_EQ(*found, std::nullopt);  // the stored value differs, the hash input does not
    } else {
      EXPECT_EQ(*found, c.bad_seq);
    }
    // The rollback brings the triggers and the untouched log back.
  }
  // Dropping a trigger is transactional in SQLite, so both must exist again after the last round.
  EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'audit_log'"),
            2);
}

// No transaction is open here, so the altered row really reaches the file and has to be found
// through a new connection.
TEST_F(AuditLog, TamperedFileOnDiskIsFoundAfterReopening) {
  append_three();
  tamper("UPDATE audit_log SET detail = '{}' WHERE seq = 1");
  { DatabaseGuard released = std::move(g); }  // the lock goes before the database closes
  m.db.reset();
  auto conn = open_database(m.file, m.key).value();
  Database reopened(std::move(conn));
  // The fixture's own guard was moved from above, so from here on the log is reached only through
  // this one.
  auto g2 = lock_database(reopened).value();
  EXPECT_EQ(verify_audit_chain(g2).value(), 1);
}

int deny_audit_insert(void*, int action, const char* table, const char*, const char*, const char*) {
  // SQLite calls this while compiling a statement, so the audit insert fails before it runs. The
  // action is tested first because table can be null for other actions.
  return action == SQLITE_INSERT && std::string_view(table) == "audit_log" ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(AuditLog, FailedAppendTakesTheRecordedChangeWithIt) {
  sqlite3_set_authorizer(g.conn().handle(), deny_audit_insert, nullptr);
  {
    auto tx = Transaction::begin(g).value();
    const auto writer = WriterIdentity::of({"o", "b", "d"}, kAuditUser);
    // This insert must succeed: the test needs a real pending change that the failed append could
    // leave behind.
    ASSERT_TRUE(insert_row(g, Table::referrers, writer, new_uuid_v7(), {{"name", "Dr. Rao"}}));
    auto r = append_audit(g, kAuditUser, "catalog.referrer_save", std::nullopt, json::Value(json::Object{}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::Sqlite);
  }  // the caller's rollback
  // The authorizer is removed before counting. Zero referrers shows that the change did not
  // survive without its audit entry.
  sqlite3_set_authorizer(g.conn().handle(), nullptr, nullptr);
  EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM referrers"), 0);
  EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM audit_log"), 0);
}

}  // namespace
}  // namespace dv::storage
