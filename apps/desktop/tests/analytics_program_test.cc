// The analytics dashboard end to end: a small fixture written into the
// program's own database while it is stopped, then the dashboard over the
// bridge, block by block against answers worked out by hand.
#include <map>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/app_info.h"
#include "dv/storage/audit_log.h"
#include "program_database.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Runs the program twice over one temporary directory. The first run creates the owner and a
// reception user, and `Seed` then writes patients, orders, bills, payments and audit entries
// straight into the stopped program's database. The second run answers the analytics command from
// those rows. The order matters: the rows carry the owner's id, so setup must come first, and the
// database is closed again before the second start. Each order is placed at a boundary of time,
// age, payment or status, so changing one fixture row can change several expected blocks.
const std::string kSetup = R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao","username":"rao",)"
                           R"("password":"owner pass 1","backup_password":"backup pass 1"}})";

// Signs in over the bridge and returns the session token. The user and password go into the JSON
// unescaped, so they must not contain quotes or backslashes.
std::string token_of(Program& p, const std::string& user, const std::string& password) {
  auto login = p.call("login", R"({"username":")" + user + R"(","password":")" + password + "\"}");
  EXPECT_EQ(login.status, 200) << login.body;
  return json::parse(login.body).value().find("token")->as_string();
}

// Rows written as the program would hold them: every standard column set.
struct Seed {
  // Held by reference, so the connection must outlive the `Seed`.
  db::Connection& c;
  std::string user_id;
  // One counter serves both `add` and `audit`, so a number is not used twice within a `Seed`.
  int next = 0;

  // Inserts one row and returns its id for use as a foreign key. The values in `cols` are pasted
  // in as SQL, so text must come through `q`, numbers as digits and a missing value as the bare
  // word NULL.
  std::string add(const std::string& table, const std::vector<std::pair<std::string, std::string>>& cols) {
    char id[40];
    // The prefix has 24 characters and the number 12, so an id is 36 long and fits the buffer with
    // its terminator. The first row gets an id ending in 000000000001.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++next);
    std::string names = "id, org_id, branch_id, device_id, created_at, created_by, updated_at";
    // These values pair by position with the names above. The fixed creation time is 2026-02-25
    // 06:13:20 UTC, before the first order, so a row's place in a period comes from its own time
    // columns.
    std::string values = db::quote_literal(id) + ", 'org', 'branch', 'device', 1772000000000, " +
                         db::quote_literal(user_id) + ", 1772000000000";
    for (const auto& [k, v] : cols) {
      names += ", " + k;
      values += ", " + v;
    }
    c.exec("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")").value();
    return id;
  }

  // An audit entry at a fixed time, chained to the last one.
  void audit(const std::string& action, const std::string& order_id, std::int64_t at) {
    auto st = c.prepare("SELECT hash FROM audit_log ORDER BY seq DESC LIMIT 1").value();
    // The latest entry supplies the previous hash. With an empty log the chain starts from the
    // genesis hash.
    std::string prev = st.step().value() ? st.column_text(0) : std::string(storage::kAuditGenesisHash);
    char id[40];
    // The 9000 group keeps audit ids apart from the 8000 ids that `add` makes.
    std::snprintf(id, sizeof id, "00000000-0000-4000-9000-%012d", ++next);
    // The hash covers the entity "orders" and the detail "{}", which the INSERT below repeats as
    // SQL literals. Change them in both places or the stored hash no longer matches its row.
    std::string hash = storage::audit_entry_hash(prev, id, at, user_id, action, "orders", order_id, "{}");
    auto ins = c.prepare("INSERT INTO audit_log (id, at, user_id, action, entity, entity_id, detail, prev_hash, hash) "
                         "VALUES (?, ?, ?, ?, 'orders', ?, '{}', ?, ?)")
                   .value();
    ins.bind_all(std::string(id), at, user_id, action, order_id, prev, hash).value();
    ins.run().value();
  }
};

std::string q(const std::string& s) { return db::quote_literal(s); }
std::string n(std::int64_t v) { return std::to_string(v); }

// Lab days 2026-03-01 and 2026-03-02: [2026-02-28 18:30, 2026-03-02 18:30) UTC.
void write_fixture(db::Connection& c, const std::string& admin) {
  Seed s{c, admin};
  // The ages used below lie a day apart around whole years of 365 days: 4744 and 4745 around 13 ×
  // 365 = 4745, 22264 and 22265 around 61 × 365 = 22265.
  const auto patient = [&](const char* name, const char* sex, std::int64_t age_days) {
    return s.add("patients", {{"patient_no", q(std::string("P-") + name)}, {"name", q(name)}, {"sex", q(sex)},
                              {"age_days", n(age_days)}, {"age_recorded_on", q("2026-03-01")}});
  };
  const std::string p1 = patient("Asha", "male", 4744);
  const std::string p2 = patient("Bela", "female", 4745);
  const std::string p3 = patient("Chand", "other", 22264);
  const std::string p4 = patient("Dev", "male", 22265);
  const std::string rf = s.add("referrers", {{"name", q("Dr Iyer")}});
  const std::string t1 = s.add("tests", {{"code", q("CBC")}, {"name", q("Blood count")}, {"category", q("Haematology")},
                                         {"sample_type", q("Blood")}, {"price", "100000"}, {"tat_minutes", "60"}});
  // Seeded without a `tat_minutes` value, unlike the blood count with its 60 minutes.
  const std::string t2 = s.add("tests", {{"code", q("URI")}, {"name", q("Urine")}, {"price", "50000"}});
  const std::string pk = s.add("packages", {{"code", q("FEV")}, {"name", q("Fever Panel")}, {"price", "40000"}});

  int order_no = 0;
  // Puts the common columns in front of the extra ones in `more` and numbers the orders O-1, O-2
  // and so on in the order of the calls. A walk-in passes `std::nullopt`, which becomes SQL NULL.
  const auto order = [&](const std::string& patient_id, std::optional<std::string> referrer, std::int64_t at,
                         const char* status, std::vector<std::pair<std::string, std::string>> more = {}) {
    more.insert(more.begin(), {{"order_no", q("O-" + n(++order_no))},
                               {"patient_id", q(patient_id)},
                               {"referrer_id", referrer ? q(*referrer) : "NULL"},
                               {"ordered_at", n(at)},
                               {"status", q(status)}});
    return s.add("orders", more);
  };
  // A test booked by itself needs two rows: the priced line and the test to be done, joined by
  // `line_id`.
  const auto test_line = [&](const std::string& o, const std::string& test, std::int64_t price) {
    std::string line = s.add("order_lines", {{"order_id", q(o)}, {"kind", q("test")}, {"ref_id", q(test)},
                                             {"description", q("line")}, {"price", n(price)}});
    s.add("order_tests", {{"order_id", q(o)}, {"line_id", q(line)}, {"test_id", q(test)}, {"position", "1"}});
  };
  int invoice_no = 0;
  // Discount and tax are 0, so the three amounts agree. Every bill has the same issue time,
  // 2026-02-28 17:33:20 UTC, just before the asked period, so a figure dated by issue time would
  // miss them.
  const auto invoice = [&](const std::string& o, std::int64_t total) {
    return s.add("invoices", {{"invoice_no", q("INV-" + n(++invoice_no))}, {"order_id", q(o)}, {"fy", q("2025-26")},
                              {"issued_at", "1772300000000"}, {"subtotal", n(total)}, {"discount", "0"},
                              {"taxable", n(total)}, {"gst", "0"}, {"grand_total", n(total)}, {"lines", q("[]")}});
  };
  // Refund amounts are positive too; `kind` tells the direction.
  const auto payment = [&](const std::string& inv, const char* kind, std::int64_t amount, const char* mode,
                           const char* reason, std::int64_t at) {
    s.add("payments", {{"invoice_id", q(inv)}, {"kind", q(kind)}, {"amount", n(amount)}, {"mode", q(mode)},
                       {"reason", q(reason)}, {"at", n(at)}});
  };

  // The period before: Asha's earlier order, so she is not new.
  const std::string o0 = order(p1, std::nullopt, 1772186400000, "completed");
  test_line(o0, t2, 30000);
  payment(invoice(o0, 30000), "payment", 30000, "cash", "", 1772186400000);

  // 18:29:59 UTC is still 2026-03-01 in the lab; completed exactly at its
  // 60-minute target; paid, then partly refunded after the period.
  const std::string o1 = order(p1, rf, 1772389799000, "completed", {{"completed_at", n(1772389799000 + 3600000)}});
  test_line(o1, t1, 100000);
  const std::string i1 = invoice(o1, 100000);
  payment(i1, "payment", 100000, "cash", "", 1772389799000);
  // Dated 2026-03-03 04:00 UTC. Counting the refund leaves 80000 of the 100000 paid. The blanks
  // around the reason are stored as written.
  payment(i1, "refund", 20000, "upi", "  Overcharged ", 1772510400000);
  s.add("samples", {{"sample_no", q("S-1")}, {"order_id", q(o1)}, {"sample_type", q("Blood")},
                    {"status", q("rejected")}, {"reject_reason", q("  Haemolysed ")}});

  // 18:30:00 UTC is the lab's midnight: 2026-03-02. Handed over unpaid.
  const std::string o2 = order(p2, std::nullopt, 1772389800000, "completed",
                               {{"completed_at", n(1772389800000 + 7200000)},
                                {"delivered_at", "1772431200000"},
                                {"handover_due", "50000"},
                                {"handover_note", q("Will pay tomorrow")}});
  test_line(o2, t2, 50000);
  invoice(o2, 50000);
  // Carries the same time as `delivered_at`, so the order row and the audit log agree.
  s.audit("orders.delivered", o2, 1772431200000);

  // Monday 03:30 UTC is 09:00 in the lab; a bill of 0; one minute late.
  const std::string o3 = order(p3, rf, 1772422200000, "completed", {{"completed_at", n(1772422200000 + 61 * 60000)}});
  test_line(o3, t1, 0);
  invoice(o3, 0);

  // No bill; its test came in a package.
  const std::string o4 = order(p4, std::nullopt, 1772427600000, "completed", {{"completed_at", n(1772427600000 + 1800000)}});
  // Written by hand because `test_line` makes lines of kind "test". Here the line points to the
  // package, and the test below hangs on that line.
  std::string pl = s.add("order_lines", {{"order_id", q(o4)}, {"kind", q("package")}, {"ref_id", q(pk)},
                                         {"description", q("Fever Panel")}, {"price", "40000"}});
  s.add("order_tests", {{"order_id", q(o4)}, {"line_id", q(pl)}, {"test_id", q(t1)}, {"position", "1"}});

  // Three cancellations: "Duplicate", "duplicate " and none.
  const std::string c1 = order(p1, std::nullopt, 1772434800000, "cancelled", {{"cancel_reason", q("Duplicate")}});
  invoice(c1, 10000);
  s.audit("orders.cancel", c1, 1772434900000);
  const std::string c2 = order(p2, std::nullopt, 1772438400000, "cancelled", {{"cancel_reason", q("duplicate ")}});
  s.audit("orders.cancel", c2, 1772438500000);
  // Has neither a reason nor an audit entry, and comes one second after the order before it.
  order(p3, std::nullopt, 1772438401000, "cancelled");
}

struct AnalyticsProgram : ::testing::Test {
  // Both program runs and the direct database access use this directory.
  TempDir root;
};

// The blocks in braces matter: the first program object is gone before the database is opened, and
// the database handle, lock and statement are gone before the program starts again.
TEST_F(AnalyticsProgram, TheFixtureDashboardBlockByBlock) {
  {
    Program program(root.path);
    ASSERT_NO_FATAL_FAILURE(program.await_url());
    ASSERT_EQ(program.call("setup", kSetup).status, 200);
    // An object left open after the token; the caller adds the other arguments and the closing
    // brace.
    const std::string t = R"({"token":")" + token_of(program, "rao", "owner pass 1") + "\"";
    auto saved = program.call("save_user", t + R"(,"id":null,"input":{"username":"desk","display_name":"Front Desk",)"
                                               R"("roles":["reception"],"active":true,"qualification":"",)"
                                               R"("registration_no":"","password":"desk pass 1"}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    program.terminate();
  }
  {
    storage::Database db = open_program_database(root.path);
    auto g = storage::lock_database(db).value();
    // The owner's id is made during setup, so it has to be looked up before rows can name it as
    // their creator.
    auto st = g.conn().prepare("SELECT id FROM users WHERE username = 'rao'").value();
    ASSERT_TRUE(st.step().value());
    write_fixture(g.conn(), st.column_text(0));
  }

  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  const std::string t = R"({"token":")" + token_of(program, "rao", "owner pass 1") + "\"";
  // `filters` goes in right after `to_day`, inside the query object, so it must begin with a
  // comma.
  const auto ask = [&](const std::string& from, const std::string& to, const std::string& filters = "") {
    return program.call("analytics", t + R"(,"query":{"from_day":")" + from + R"(","to_day":")" + to + "\"" +
                                         filters + "}}");
  };

  auto reply = ask("2026-03-01", "2026-03-02");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto dash = json::parse(reply.body).value();
  const std::map<std::string, std::string> expected = {
#include "analytics_fixture_answer.inc"
  };
  std::vector<std::string> keys;
  for (const auto& m : dash.as_object()) keys.push_back(m.first);
  // Compares names and sequence, so a block that is added, dropped or moved fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"days", "kpis", "previous", "daily", "heatmap", "tests", "packages",
                                             "pay_modes", "doctors", "doctor_tests", "doctor_daily", "patients",
                                             "quality", "operations", "exceptions"}));
  // A differing block does not stop the loop, so one run reports them all. A block without an
  // answer is printed as JSON.
  for (const auto& m : dash.as_object()) {
    auto it = expected.find(m.first);
    if (it == expected.end()) {
      ADD_FAILURE() << "no answer for " << m.first << ": " << json::to_string(m.second);
      continue;
    }
    EXPECT_EQ(json::to_string(m.second), it->second) << m.first;
  }

  // A referrer filter of spaces counts everything; "self" only walk-ins.
  auto spaces = json::parse(ask("2026-03-01", "2026-03-02", R"(,"referrer":"   ")").body).value();
  EXPECT_EQ(json::to_string(*spaces.find("kpis")), json::to_string(*dash.find("kpis")));
  auto self = json::parse(ask("2026-03-01", "2026-03-02", R"(,"referrer":" self ")").body).value();
  // The two are the unpaid handover and the package order. The three cancelled orders have no
  // referrer either but are not counted.
  EXPECT_EQ(self.find("kpis")->find("orders")->as_number(), 2);

  struct Case {
    std::string from, to, message;
  };
  // 30 February has the right shape but is no calendar day. The last range is 732 days with both
  // ends counted, one over the longest that is answered.
  for (const Case& c : std::vector<Case>{{"2026-02-30", "2026-03-02", "Dates must be YYYY-MM-DD"},
                                         {"2026-03-01", "02/03/2026", "Dates must be YYYY-MM-DD"},
                                         {"2026-03-02", "2026-03-01", "The end date is before the start date"},
                                         {"2024-02-29", "2026-03-01", "Pick at most two years at a time"}}) {
    auto r = ask(c.from, c.to);
    EXPECT_EQ(r.body, R"({"code":"validation","message":")" + c.message + "\"}") << c.from << " " << c.to;
  }
  // 731 days are answered (2024-03-01 .. 2026-03-01, 2024 being a leap year).
  auto longest = ask("2024-03-01", "2026-03-01");
  ASSERT_EQ(longest.status, 200) << longest.body;
  EXPECT_EQ(json::parse(longest.body).value().find("days")->as_number(), 731);

  // The reception user was saved in the first run and signs in here with the same password, so the
  // refusal is about permission, not sign-in.
  const std::string desk = R"({"token":")" + token_of(program, "desk", "desk pass 1") + "\"";
  auto refused = program.call("analytics", desk + R"(,"query":{"from_day":"2026-03-01","to_day":"2026-03-02"}})");
  EXPECT_NE(refused.body.find(R"("code":"forbidden")"), std::string::npos) << refused.body;
}

}  // namespace
}  // namespace dv::desktop
