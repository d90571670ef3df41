// Reading the audit log: labels, filters, text search, paging, people and an
// order's activity.
#include "dv/app/audit/audit_reading.h"

#include <gtest/gtest.h>

#include "dv/app/orders/load_order.h"
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/storage/row_writer.h"
#include "services_fixture.h"

namespace dv::audit {
namespace {

using namespace app::testing;
using storage::Table;

// Checks how stored entries come back through audit_search, order_activity and audit_people. The
// fixture signs in an admin, whom those calls serve, and a technician, whom they refuse. Tests
// write business rows with insert and log entries with audit, then read them back through search,
// which turns JSON text into an AuditQuery as a client would send it. Expected counts include the
// fixture's own sign-in entries, so another sign-in here would shift them.
struct AuditReading : ::testing::Test {
  ServiceState s;
  Uuid admin = s.add_user("admin", auth::Role::admin);
  // This account is never signed in, so it starts with no log entries; the tests that count or
  // search its entries rely on that.
  Uuid path = s.add_user("path", auth::Role::pathologist);
  Uuid tech = s.add_user("tech", auth::Role::technician);
  std::string admin_token = s.sign_in("admin");
  std::string tech_token = s.sign_in("tech");
  // Members are initialised in declaration order, so this must stay below the tokens: it counts
  // the two auth.login entries those sign-ins wrote.
  std::int64_t fixture_entries = s.count("SELECT count(*) FROM audit_log");

  // Stores one business row with the standard columns.
  void insert(Table table, const Uuid& id, storage::Columns cols) {
    auto g = s.lock();
    auto tx = storage::Transaction::begin(g).value();
    // A failed ASSERT returns from this helper only, before the commit, and the calling test runs
    // on. Tests that need the row then fail at their own checks.
    ASSERT_TRUE(storage::insert_row(g, table, s.app->identity, id, cols));
    tx.commit().value();
  }
  void audit(std::optional<Uuid> user, std::string action, std::optional<storage::AuditEntity> entity,
             std::string detail = "{}") {
    auto g = s.lock();
    auto tx = storage::Transaction::begin(g).value();
    ASSERT_TRUE(storage::append_audit(g, user, action, entity, json::parse(detail).value()));
    tx.commit().value();
    // Moves the clock on after the write, so that consecutive calls give entries 10 ms apart. The
    // time filter test needs this to pick out one entry with a 1 ms window.
    s.clock.advance(10);
  }
  // Returns a value, so it cannot use ASSERT, which needs a void function. A refused search is
  // reported and gives an empty page. Tests that expect a refusal call audit_search directly.
  AuditPage search(std::string query_json) {
    auto q = json::from_text<AuditQuery>(query_json);
    EXPECT_TRUE(q) << query_json;
    auto page = audit_search(*s.app, admin_token, *q);
    EXPECT_TRUE(page) << (page ? "" : page.error().message);
    return page ? *page : AuditPage{};
  }
  std::vector<std::string> actions(const std::vector<AuditEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.action);
    return out;
  }
};

TEST_F(AuditReading, EntriesCarryLabelsAndTheirOrder) {
  const Uuid patient = new_uuid_v7(), order = new_uuid_v7(), sample = new_uuid_v7(), invoice = new_uuid_v7(),
             payment = new_uuid_v7(), test = new_uuid_v7();
  // The rows form a chain: the sample and the invoice name the order, the order names the patient,
  // and the payment names only the invoice. Labels and order ids below are found by following
  // these links.
  insert(Table::patients, patient,
         {{"patient_no", "P-0007"}, {"name", "Asha"}, {"sex", "female"}, {"age_days", 100}, {"age_recorded_on", "x"}});
  insert(Table::orders, order, {{"order_no", "2401010001"}, {"patient_id", patient}, {"ordered_at", 5}});
  insert(Table::samples, sample,
         {{"sample_no", "S-9"}, {"order_id", order}, {"sample_type", "blood"}, {"status", "pending"}});
  insert(Table::invoices, invoice,
         {{"invoice_no", "INV-1"},
          {"order_id", order},
          {"fy", "2024-25"},
          {"issued_at", 5},
          {"subtotal", 0},
          {"discount", 0},
          {"taxable", 0},
          {"gst", 0},
          {"grand_total", 0},
          {"lines", "[]"}});
  insert(Table::payments, payment,
         {{"invoice_id", invoice}, {"kind", "payment"}, {"amount", 100}, {"mode", "cash"}, {"at", 5}});
  insert(Table::tests, test, {{"code", "CBC"}, {"name", "Blood count"}, {"price", 100}});
  s.exec("UPDATE tests SET deleted_at = 9");

  audit(tech, "orders.create", storage::AuditEntity{Table::orders, order});
  audit(tech, "samples.collect", storage::AuditEntity{Table::samples, sample});
  audit(admin, "payments.add", storage::AuditEntity{Table::payments, payment}, R"({"pin":1234,"note":"cash"})");
  audit(admin, "tests.save", storage::AuditEntity{Table::tests, test});
  // A detail that is not JSON (the writer never makes one) reads as "{}".
  s.exec(
      "INSERT INTO audit_log (id, at, action, detail, prev_hash, hash) VALUES ('x', 1, 'backup.create', "
      "'not json', '', '')");

  // Seven entries exist by now: two sign-ins, four audit calls and the raw insert. A page of five
  // therefore holds exactly the ones written in this test, newest first.
  auto page = search(R"({"limit":5})");
  ASSERT_EQ(page.rows.size(), 5u);
  EXPECT_TRUE(page.has_more);  // the two sign-ins of the fixture are older
  json::Writer w;
  write_json(w, page);
  const std::string text = w.take();
  const auto& r = page.rows;
  // The raw row has a time of 1, yet comes first because it was written last: pages follow seq,
  // not the time.
  EXPECT_EQ(r[0].action, "backup.create");
  EXPECT_EQ(r[0].user_name, std::nullopt);
  EXPECT_EQ(r[0].detail, "{}");
  EXPECT_EQ(r[1].entity_label, "CBC · Blood count");  // removed rows keep their label
  // A payment has no number of its own, so it is labelled with its order's number, reached through
  // the invoice, and not with INV-1.
  EXPECT_EQ(r[2].entity_label, "2401010001");
  EXPECT_EQ(r[2].order_id, order.to_string());
  // The value of pin is replaced whatever its type, here a number by a string, while note stays
  // readable. The keys come back sorted, although pin was written first.
  EXPECT_EQ(r[2].detail, R"({"note":"cash","pin":"[hidden]"})");
  EXPECT_EQ(r[2].user_name, "Name of admin");
  EXPECT_EQ(r[3].entity_label, "S-9");
  EXPECT_EQ(r[3].order_id, order.to_string());
  EXPECT_EQ(r[4].order_id, order.to_string());
  EXPECT_EQ(r[4].entity_label, "2401010001");
  // In the page's JSON, detail is a string holding JSON text, not a nested object, hence the
  // escaped quotes.
  EXPECT_NE(text.find(R"("detail":"{\"note\":\"cash\",\"pin\":\"[hidden]\"}")"), std::string::npos) << text;

  // The order's activity: its own, its sample's and payment's entries and
  // the corrections of its patient, nothing else of the patient.
  audit(admin, "patients.save", storage::AuditEntity{Table::patients, patient});
  audit(admin, "patients.correct", storage::AuditEntity{Table::patients, patient});
  // Concerns another, made-up order, so it must not show up in this order's activity.
  audit(admin, "orders.view", storage::AuditEntity{Table::orders, new_uuid_v7()});
  auto activity = order_activity(*s.app, admin_token, order);
  ASSERT_TRUE(activity);
  // Newest first, like a search page. The tests.save and backup.create entries are missing because
  // neither belongs to the order, and patients.save because only corrections of the patient are
  // taken in.
  EXPECT_EQ(actions(activity->entries),
            (std::vector<std::string>{"patients.correct", "payments.add", "samples.collect", "orders.create"}));
  EXPECT_EQ(order_activity(*s.app, admin_token, new_uuid_v7()).error(), err(ErrorCode::NotFound, "order not found"));
  EXPECT_EQ(order_activity(*s.app, tech_token, order).error().code, ErrorCode::Forbidden);

  // Functions that take the guard run under a lock held by the caller. It is taken after the calls
  // that get the app itself, and these tests never make such a call while holding one.
  auto g = s.lock();
  auto loaded = orders::load_order(g, order);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->order_no, "2401010001");
  // The order was inserted without a status, referrer or department, so these three checks fix
  // what a reader sees for columns left out.
  EXPECT_EQ(loaded->status, orders::OrderStatus::queue);
  EXPECT_EQ(loaded->referrer_id, std::nullopt);
  EXPECT_EQ(loaded->department, "");
}

TEST_F(AuditReading, FiltersAndPaging) {
  for (int i = 0; i < 3; ++i) audit(tech, "orders.view", std::nullopt);
  audit(std::nullopt, "backup.create", std::nullopt);
  audit(path, "orders.create", std::nullopt);
  // Seven entries in all. Newest first they are orders.create, backup.create, three orders.view
  // and the two sign-ins.
  const std::int64_t total = fixture_entries + 5;

  // The word system stands for entries without a user, not for an account.
  EXPECT_EQ(actions(search(R"({"limit":10,"user_id":"system"})").rows), std::vector<std::string>{"backup.create"});
  EXPECT_EQ(search(R"({"limit":10,"user_id":")" + path.to_string() + R"("})").rows.size(), 1u);
  // An id that fits no account is not an error; it just matches nothing.
  EXPECT_TRUE(search(R"({"limit":10,"user_id":"nobody"})").rows.empty());
  EXPECT_EQ(search(R"({"limit":10,"actions":["orders.view"]})").rows.size(), 3u);
  // An action named in both lists is left out: excluding wins.
  EXPECT_TRUE(search(R"({"limit":10,"actions":["orders.view"],"exclude_actions":["orders.view"]})").rows.empty());
  // Of seven entries, three views and two sign-ins drop out, which leaves backup.create and
  // orders.create.
  EXPECT_EQ(search(R"({"limit":100,"exclude_actions":["orders.view","auth.login"]})").rows.size(), 2u);

  // Exactly limit matches: no more; limit + 1: one more page of one.
  auto all = search(R"({"limit":)" + std::to_string(total) + "}");
  EXPECT_FALSE(all.has_more);
  auto first = search(R"({"limit":)" + std::to_string(total - 1) + "}");
  EXPECT_TRUE(first.has_more);
  // before_seq is exclusive: passing the seq of the last row shown, the sixth of seven, continues
  // with the seventh and repeats nothing.
  auto next = search(R"({"limit":)" + std::to_string(total - 1) + R"(,"before_seq":)" +
                     std::to_string(first.rows.back().seq) + "}");
  ASSERT_EQ(next.rows.size(), 1u);
  EXPECT_FALSE(next.has_more);
  EXPECT_EQ(next.rows[0].seq, all.rows.back().seq);

  // Times: from inclusive, to exclusive; equal matches nothing.
  const std::int64_t at = all.rows[1].at;
  EXPECT_EQ(search(R"({"limit":10,"from_ms":)" + std::to_string(at) + R"(,"to_ms":)" + std::to_string(at + 1) + "}")
                .rows.size(),
            1u);
  EXPECT_TRUE(search(R"({"limit":10,"from_ms":)" + std::to_string(at) + R"(,"to_ms":)" + std::to_string(at) + "}")
                  .rows.empty());
}

TEST_F(AuditReading, TextIsMatchedLiterally) {
  audit(admin, "bill.discount", std::nullopt, R"({"amount":"50%"})");
  audit(admin, "bill.discount", std::nullopt, R"({"amount":"500"})");
  audit(admin, "x.a_b", std::nullopt);
  audit(admin, "x.axb", std::nullopt);
  audit(admin, "x.slash", std::nullopt, R"({"path":"C:\\lab"})");
  struct Case {
    std::string q;
    std::size_t rows;
  };
  // Seven entries exist: two sign-ins and the five above. The percent sign and underscore are no
  // wildcards, so "50%" misses 500 and "a_b" misses x.axb. Blank text means no text filter, hence
  // 2 + 5. "name of admin" finds the admin's sign-in and five entries, while "NAME OF PATH" finds
  // none because that account has done nothing.
  const Case cases[] = {
      {"50%", 1},  {"50", 2}, {"a_b", 1}, {"\\", 1}, {"   ", 2 + 5}, {"NAME OF PATH", 0}, {"name of admin", 1 + 5},
      {"TECH", 1},  // the user name, ASCII case ignored
  };
  for (const auto& c : cases) {
    std::string q;
    // Quotes the text as a JSON string, so that the single backslash reaches the search as one
    // backslash.
    json::append_quoted(q, c.q);
    // 500 is the largest page allowed, so the row count is the number of matches and not a cut-off
    // page.
    EXPECT_EQ(search(R"({"limit":500,"q":)" + q + "}").rows.size(), c.rows) << c.q;
  }
}

TEST_F(AuditReading, QueryChecksInOrder) {
  struct Case {
    std::string query;
    std::string message;
  };
  const std::string long_q(101, 'x');
  // Builds ["a0","a1",...,"a299"], the longest list of actions that is still accepted.
  const std::string names_300 = [] {
    std::string s = "[";
    for (int i = 0; i < 300; ++i) s += std::string(i ? "," : "") + "\"a" + std::to_string(i) + "\"";
    return s + "]";
  }();
  // Drops the closing bracket and adds one more name, which makes a list one over the limit.
  const std::string names_301 = names_300.substr(0, names_300.size() - 1) + ",\"z\"]";
  // The third case breaks both the page size and the date rule, and the page size is reported. A
  // missing limit counts as out of range. The text of 99 letters and two spaces is refused because
  // length is measured before trimming: 101 is over 100.
  const Case cases[] = {
      {R"({})", "Page size must be 1-500"},
      {R"({"limit":0})", "Page size must be 1-500"},
      {R"({"limit":501,"from_ms":5,"to_ms":4})", "Page size must be 1-500"},
      {R"({"limit":1,"from_ms":5,"to_ms":4})", "The start date is after the end date"},
      {R"({"limit":1,"q":")" + long_q + R"("})", "Search text is too long"},
      {R"({"limit":1,"q":")" + std::string(99, 'x') + R"(  "})", "Search text is too long"},
      {R"({"limit":1,"actions":)" + names_301 + "}", "Unknown activity filter"},
      {R"({"limit":1,"exclude_actions":[""]})", "Unknown activity filter"},
      {R"({"limit":1,"actions":[")" + std::string(65, 'a') + R"("]})", "Unknown activity filter"},
      {R"({"limit":1,"user_id":""})", "Unknown staff member"},
      {R"({"limit":1,"user_id":")" + std::string(65, 'u') + R"("})", "Unknown staff member"},
  };
  for (const auto& c : cases) {
    auto q = json::from_text<AuditQuery>(c.query);
    // These queries are well-formed JSON and must parse; the range rules belong to audit_search,
    // not to the reader.
    ASSERT_TRUE(q) << c.query;
    auto r = audit_search(*s.app, admin_token, *q);
    ASSERT_FALSE(r) << c.query;
    EXPECT_EQ(r.error(), err(ErrorCode::Validation, c.message)) << c.query;
  }
  // The accepted side of the same limits: page sizes 1 and 500, 100 characters of text, 300 names
  // and a name of 64 characters.
  for (const std::string& ok : std::vector<std::string>{
           R"({"limit":1})", R"({"limit":500})", R"({"limit":1,"q":")" + std::string(100, 'x') + R"("})",
           R"({"limit":1,"actions":)" + names_300 + "}",
           R"({"limit":1,"actions":[")" + std::string(64, 'a') + R"("]})"}) {
    auto q = json::from_text<AuditQuery>(ok).value();
    EXPECT_TRUE(audit_search(*s.app, admin_token, q)) << ok;
  }
  EXPECT_EQ(audit_search(*s.app, tech_token, json::from_text<AuditQuery>(R"({"limit":1})").value()).error().code,
            ErrorCode::Forbidden);
}

TEST_F(AuditReading, QueryJson) {
  auto read = [](std::string_view t) { return json::from_text<AuditQuery>(t); };
  EXPECT_EQ(read("{}").value(), AuditQuery{});
  EXPECT_EQ(read(R"({"limit":1,"limit":2})").error().message, "duplicate field `limit`");
  EXPECT_EQ(read(R"({"q":null})").error().message, "invalid type: null, expected a string");
  EXPECT_EQ(read(R"({"limit":1.5})").error().message, "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(read(R"({"actions":null})").error().message, "invalid type: null, expected a sequence");
  EXPECT_EQ(read(R"({"actions":[1]})").error().message, "invalid type: integer `1`, expected a string");
  // Null counts as absent for from_ms and user_id, but is an error for q and actions above.
  // Unknown fields are skipped.
  EXPECT_EQ(read(R"({"from_ms":null,"user_id":null,"unknown":1})").value(), AuditQuery{});
  EXPECT_EQ(read("5").error().message, "invalid type: integer `5`, expected struct AuditQuery");
}

TEST_F(AuditReading, PeopleCurrentFirstThenFormer) {
  s.add_user("zed", auth::Role::reception);
  s.add_user("alf", auth::Role::reception);
  s.exec("UPDATE users SET display_name = 'zed' WHERE username = 'zed'");
  s.exec("UPDATE users SET display_name = 'Alf', active = 0 WHERE username = 'alf'");
  // Switching an account off and removing it both make a person former, so this one and alf get
  // the star below.
  s.exec("UPDATE users SET display_name = 'beta', deleted_at = 1 WHERE username = 'path'");
  auto people = audit_people(*s.app, admin_token);
  ASSERT_TRUE(people);
  std::vector<std::string> names;
  for (const auto& p : people->people) names.push_back(p.name + (p.former ? "*" : ""));
  // Alf would sort before Name of admin, but former staff come after current staff; names are
  // sorted within each group.
  EXPECT_EQ(names, (std::vector<std::string>{"Name of admin", "Name of tech", "zed", "Alf*", "beta*"}));
  EXPECT_EQ(audit_people(*s.app, tech_token).error().code, ErrorCode::Forbidden);
}

}  // namespace
}  // namespace dv::audit
