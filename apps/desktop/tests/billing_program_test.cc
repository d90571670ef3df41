// Payments, refunds, the bill print and the collection over the bridge, on
// the bill of a test of 10000 paise at 1800 bp and a two-test package of
// 20000 at 500 bp with a discount of 1000: 31707 to pay.
#include <chrono>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Every test starts a program on an empty root, where SetUp signs in the owner and saves the
// tests, the package and the patient that an order needs. The helpers then book that one order and
// pay, refund or cancel it, and the tests compare whole replies or the balance inside them. Money
// is in whole paise throughout, while refusals name it in rupees, so 31708 reads 317.08. The
// session prefix must be set before the saving helpers run, as they build their requests on it.
struct BillingProgram : ::testing::Test {
  TempDir root;
  // Empty until SetUp starts it, so a failure to come up is reported inside the test.
  std::optional<Program> program;
  // Left without its closing brace, so each request can add its members to it.
  std::string t;  // {"token":"…"
  std::string patient, glucose, lipid;

  static json::Value parse(const std::string& body) { return json::parse(body).value(); }
  static std::string quoted(std::string_view text) {
    json::Writer w;
    w.string(text);
    return w.take();
  }
  // Builds the whole refusal body, code before message, so a test pins the exact text and member
  // order. The message is escaped; the code is pasted in as it is.
  static std::string refusal(std::string_view code, std::string_view message) {
    return R"({"code":")" + std::string(code) + R"(","message":)" + quoted(message) + "}";
  }

  void SetUp() override {
    program.emplace(root.path);
    ASSERT_NO_FATAL_FAILURE(program->await_url());
    ASSERT_EQ(call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                            R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    t = R"({"token":)" + quoted(sign_in("rao", "owner pass 1"));
    glucose = save_test("GLU", "Blood sugar", 10000, 1800);
    const std::string chol = save_test("CHOL", "Cholesterol", 8000, 500);
    const std::string trig = save_test("TRIG", "Triglycerides", 7000, 500);
    // The package has a price of its own, 20000, where its two tests would cost 15000 singly, so
    // the bill shows which price was used.
    auto pkg = call("save_package", t + R"(,"id":null,"input":{"code":"LIPID","name":"Lipid profile","price":20000,)"
                                        R"("gst_rate_bp":500,"active":true,"test_ids":[")" +
                                        chol + R"(",")" + trig + R"("]}})");
    ASSERT_EQ(pkg.status, 200) << pkg.body;
    lipid = parse(pkg.body).as_string();
    auto saved = call("save_patient", t + R"(,"id":null,"input":{"name":"Asha Verma","sex":"female",)"
                                          R"("age":{"years":30,"months":0,"days":0},"phone":"9876543210",)"
                                          R"("address":""}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const json::Value answer = parse(saved.body);
    // Accepts the new patient as a bare id or as an object with an id.
    patient = answer.is_string() ? answer.as_string() : answer.find("id")->as_string();
  }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args) {
    return program->call(command, args);
  }
  // Answers the bare token, not an open prefix like the owner's; pay and refund wrap it
  // themselves.
  std::string sign_in(const std::string& user, const std::string& password) {
    auto login = call("login", R"({"username":")" + user + R"(","password":")" + password + R"("})");
    EXPECT_EQ(login.status, 200) << login.body;
    return parse(login.body).find("token")->as_string();
  }
  // Needs the session prefix already set. The one parameter takes the test's name, and the reply
  // is the new id as a JSON string.
  std::string save_test(const std::string& code, const std::string& name, int price, int gst) {
    auto r = call("save_test", t + R"(,"input":{"test":{"code":")" + code + R"(","name":")" + name +
                                   R"(","category":"Biochemistry","sample_type":"Serum","method":"","price":)" +
                                   std::to_string(price) + R"(,"gst_rate_bp":)" + std::to_string(gst) +
                                   R"(,"tat_minutes":60,"sort_order":0,"active":true},"parameters":[{"name":")" +
                                   name + R"(","unit":"mg/dL","result_kind":{"kind":"numeric","decimals":1},)"
                                   R"("normal_text":"","remarks":"","ranges":[]}]}})");
    EXPECT_EQ(r.status, 200) << r.body;
    return parse(r.body).as_string();
  }
  // The test and the package, with `paid` taken in cash at booking; the detail.
  json::Value book(int paid) {
    // The payment is sent even when it is 0, which leaves the full 31707 due. The total fits a
    // discount shared by price: 9667 at 18% and 19333 at 5% bear 1740 and 967 of tax, and 29000 +
    // 2707 is 31707.
    auto r = call("create_order", t + R"(,"input":{"patient_id":")" + patient +
                                      R"(","department":"","notes":"","items":[{"kind":"test","id":")" + glucose +
                                      R"("},{"kind":"package","id":")" + lipid +
                                      R"("}],"discount":1000,"discount_reason":"staff","payment":{"amount":)" +
                                      std::to_string(paid) + R"(,"mode":"cash","reference":""}}})");
    EXPECT_EQ(r.status, 200) << r.body;
    return parse(r.body);
  }
  static std::string order_id(const json::Value& d) { return d.find("order")->find("id")->as_string(); }
  // The amount is text pasted in raw, so a test can send 1.5 or a quoted "100" that no integer
  // parameter would let through. The reference is escaped. An empty token means the owner's
  // session.
  dv::testing::HttpResponse pay(const std::string& order, const std::string& amount, const std::string& mode,
                                const std::string& reference, const std::string& token = "") {
    return call("add_payment", (token.empty() ? t : R"({"token":)" + quoted(token)) + R"(,"order_id":")" + order +
                                   R"(","amount":)" + amount + R"(,"mode":")" + mode +
                                   R"(","reference":)" + quoted(reference) + "}");
  }
  // Takes a reason where pay takes a reference; the raw amount and the empty token work as they do
  // there.
  dv::testing::HttpResponse refund(const std::string& order, const std::string& amount, const std::string& mode,
                                   const std::string& reason, const std::string& token = "") {
    return call("refund", (token.empty() ? t : R"({"token":)" + quoted(token)) + R"(,"order_id":")" + order +
                              R"(","amount":)" + amount + R"(,"mode":")" + mode + R"(","reason":)" +
                              quoted(reason) + "}");
  }
  // Writes out the balance member alone, so the comparison covers its figures and their order but
  // none of the order's ids or times.
  static std::string balance(const std::string& body) { return json::to_string(*parse(body).find("balance")); }
  // The search may also return rows that merely mention the text, so the exact action member is
  // counted in the reply. The limit of 500 rows bounds what can be seen, far above what a test
  // writes.
  int audit_count(const std::string& action) {
    auto page = call("audit_search", t + R"(,"query":{"limit":500,"q":")" + action + R"("}})");
    EXPECT_EQ(page.status, 200) << page.body;
    int n = 0;
    // Each search starts one past the last hit, so no row is counted twice.
    for (std::size_t at = 0; (at = page.body.find(R"("action":")" + action + '"', at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // The lab's today, "YYYY-MM-DD".
  static std::string lab_today() {
    // The day comes from the lab's local date, which near midnight differs from the UTC day of the
    // clock.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return local_date_of_ms(ms).to_string();
  }
};

TEST_F(BillingProgram, PaymentsStayWithinTheDueAndRefundsWithinWhatWasPaid) {
  const std::string id = order_id(book(0));
  // One paisa over the due amount is refused, which fixes the limit exactly.
  EXPECT_EQ(pay(id, "31708", "cash", "").body,
            refusal("validation", "payment 317.08 is more than the due amount 317.07"));
  EXPECT_EQ(pay(id, "0", "cash", "").body, refusal("validation", "payment must be more than zero"));
  auto first = pay(id, "20000", "cash", "  ");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(balance(first.body), R"({"billed":31707,"paid":20000,"refunded":0,"due":11707})");
  // 20000 and 11707 make up the 31707, so the exact remainder is accepted and the due falls to 0.
  auto second = pay(id, "11707", "upi", "  UTR 42 ");
  ASSERT_EQ(second.status, 200) << second.body;
  const json::Value paid = parse(second.body);
  EXPECT_EQ(balance(second.body), R"({"billed":31707,"paid":31707,"refunded":0,"due":0})");
  const auto& rows = paid.find("payments")->as_array();
  ASSERT_EQ(rows.size(), 2u);
  // A reference of blanks only is stored as empty, and the outer blanks of the other one are cut.
  EXPECT_EQ(rows[0].find("reference")->as_string(), "");
  EXPECT_EQ(rows[1].find("reference")->as_string(), "UTR 42");
  EXPECT_EQ(rows[1].find("mode")->as_string(), "upi");
  EXPECT_EQ(pay(id, "1", "cash", "").body, refusal("validation", "payment 0.01 is more than the due amount 0.00"));

  // Refunds: the reason first, before the amount is looked at.
  EXPECT_EQ(refund(id, "0", "cash", " abcd ").body, refusal("validation", "Give a refund reason (5+ characters)"));
  EXPECT_EQ(refund(id, "0", "cash", "wrong amount").body, refusal("validation", "refund must be more than zero"));
  auto back = refund(id, "31707", "cash", "  Test not performed  ");
  ASSERT_EQ(back.status, 200) << back.body;
  // Due is billed less paid plus refunded: 31707 - 31707 + 31707. A refund leaves the paid figure
  // alone and opens the bill again.
  EXPECT_EQ(balance(back.body), R"({"billed":31707,"paid":31707,"refunded":31707,"due":31707})");
  const json::Value refunded = parse(back.body);
  const auto& after = refunded.find("payments")->as_array();
  // Refunds are kept in the same list as payments, the newest last, with the trimmed reason and an
  // empty reference.
  EXPECT_EQ(after.back().find("reason")->as_string(), "Test not performed");
  EXPECT_EQ(after.back().find("reference")->as_string(), "");
  // The refundable sum is paid less refunded, here 0, even though the bill is due in full again.
  EXPECT_EQ(refund(id, "1", "cash", "Test not performed").body,
            refusal("validation", "refund 0.01 is more than the refundable 0.00"));

  // The trail names the money only.
  EXPECT_EQ(audit_count("billing.payment"), 2);
  EXPECT_EQ(audit_count("billing.refund"), 1);
  auto trail = call("audit_search", t + R"(,"query":{"limit":500,"q":"billing.refund"}})");
  EXPECT_EQ(trail.body.find("Test not performed"), std::string::npos) << trail.body;
  // The detail is JSON kept as a string inside the JSON reply, hence the escaped quotes.
  EXPECT_NE(trail.body.find(R"("detail":"{\"amount\":31707,\"mode\":\"cash\"}")"), std::string::npos) << trail.body;
}

TEST_F(BillingProgram, CancelledAndUnknownOrdersAndWhoMayDoWhat) {
  json::Value d = book(20000);
  const std::string id = order_id(d);
  // Cancelling must send the version of the order it means, so it is read from the booking.
  const std::string version = std::to_string(d.find("order")->find("version")->as_uint());
  auto cancelled = call("cancel_order", t + R"(,"id":")" + id + R"(","version":)" + version +
                                            R"(,"reason":"duplicate booking"})");
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(pay(id, "100", "cash", "").body,
            refusal("validation", "This order is cancelled — its bill is void, so no payment can be taken"));
  // Money paid on a cancelled order can still be given back.
  auto back = refund(id, "5000", "card", "Order cancelled");
  ASSERT_EQ(back.status, 200) << back.body;
  // 31707 - 20000 + 5000 is 16707: the balance is still worked out on the full bill after
  // cancelling.
  EXPECT_EQ(balance(back.body), R"({"billed":31707,"paid":20000,"refunded":5000,"due":16707})");

  // A well-formed id that belongs to no order, so the request decodes and fails at the lookup.
  const std::string nobody = dv::new_uuid_v7().to_string();
  EXPECT_EQ(pay(nobody, "100", "cash", "").body, refusal("not_found", "order not found"));
  // A refund looks for the invoice, so its message differs from the one for payments and prints.
  EXPECT_EQ(refund(nobody, "100", "cash", "Order cancelled").body, refusal("not_found", "invoice not found"));
  EXPECT_EQ(call("invoice_print", t + R"(,"order_id":")" + nobody + R"("})").body,
            refusal("not_found", "order not found"));

  // Arguments that do not decode never reach the body.
  EXPECT_NE(pay(id, "1.5", "cash", "").body.find("invalid args `amount` for command `add_payment`"),
            std::string::npos);
  EXPECT_NE(pay(id, "\"100\"", "cash", "").body.find("invalid args `amount` for command `add_payment`"),
            std::string::npos);
  // Modes are matched by exact case, so "Cash" is not "cash".
  EXPECT_NE(pay(id, "100", "Cash", "").body.find("invalid args `mode`"), std::string::npos);

  auto saved = call("save_user", t + R"(,"id":null,"input":{"username":"desk","display_name":"Front Desk",)"
                                     R"("roles":["reception"],"active":true,"qualification":"",)"
                                     R"("registration_no":"","password":"first pass"}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string desk = sign_in("desk", "first pass");
  // 100 is well within the 15000 still refundable, so only the role can be the reason for the
  // refusal.
  EXPECT_EQ(refund(id, "100", "cash", "Order cancelled", desk).body,
            refusal("forbidden", "You don't have permission to do this"));
  EXPECT_EQ(call("collection_detail", R"({"token":)" + quoted(desk) + R"(,"day":"2025-01-01","days":1})").body,
            refusal("forbidden", "You don't have permission to do this"));
  // Reception takes payments and prints bills.
  EXPECT_EQ(call("invoice_print", R"({"token":)" + quoted(desk) + R"(,"order_id":")" + id + R"("})").status, 200);
}

TEST_F(BillingProgram, TheBillPrintIsAuditedOncePerCall) {
  const std::string id = order_id(book(0));
  auto printed = call("invoice_print", t + R"(,"order_id":")" + id + R"("})");
  ASSERT_EQ(printed.status, 200) << printed.body;
  const json::Value answer = parse(printed.body);
  const auto& members = answer.as_object();
  // The answer holds these two members and no more, in this order.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].first, "lab");
  EXPECT_EQ(members[1].first, "detail");
  EXPECT_EQ(answer.find("lab")->find("lab_name")->as_string(), "Sunrise Diagnostics");
  EXPECT_EQ(answer.find("lab")->find("bill_paper")->as_string(), "a5");
  // The grand total is the full 31707, as nothing was paid at booking.
  EXPECT_EQ(answer.find("detail")->find("invoice")->find("totals")->find("grand_total")->as_uint(), 31707u);
  EXPECT_EQ(audit_count("billing.invoice_print"), 1);
  // The same bill is printed again: a second call adds a second row rather than being folded into
  // the first.
  ASSERT_EQ(call("invoice_print", t + R"(,"order_id":")" + id + R"("})").status, 200);
  EXPECT_EQ(audit_count("billing.invoice_print"), 2);
  // The print also shows in the order's own history, not just in the audit search.
  auto activity = call("order_activity", t + R"(,"order_id":")" + id + R"("})");
  EXPECT_NE(activity.body.find("billing.invoice_print"), std::string::npos) << activity.body;
}

TEST_F(BillingProgram, TheCollectionOfTodayAddsUp) {
  // The first order is paid in full and given back in full; the second is paid in part, cancelled
  // and given back in part. Together they separate money moved from money billed.
  const std::string kept = order_id(book(0));
  ASSERT_EQ(pay(kept, "20000", "cash", "").status, 200);
  ASSERT_EQ(pay(kept, "11707", "upi", "UTR 42").status, 200);
  ASSERT_EQ(refund(kept, "31707", "cash", "Charged twice by mistake").status, 200);
  json::Value d = book(20000);
  const std::string gone = order_id(d);
  ASSERT_EQ(call("cancel_order", t + R"(,"id":")" + gone + R"(","version":)" +
                                     std::to_string(d.find("order")->find("version")->as_uint()) +
                                     R"(,"reason":"duplicate booking"})")
                .status,
            200);
  ASSERT_EQ(refund(gone, "5000", "card", "Order cancelled").status, 200);

  const std::string today = lab_today();
  auto detail = call("collection_detail", t + R"(,"day":")" + today + R"(","days":1})");
  ASSERT_EQ(detail.status, 200) << detail.body;
  const json::Value c = parse(detail.body);
  // Cash took 20000 on each order and gave back 31707, three entries in all. Net is 40000 + 11707
  // - 31707 - 5000 = 15000. The cancelled order's money counts, but its bill does not, so there is
  // one invoice of 31707.
  EXPECT_EQ(json::to_string(*c.find("summary")),
            R"({"by_mode":[{"mode":"card","payments":0,"refunds":5000,"count":1},)"
            R"({"mode":"cash","payments":40000,"refunds":31707,"count":3},)"
            R"({"mode":"upi","payments":11707,"refunds":0,"count":1}],)"
            R"("net":15000,"billed":31707,"discount":1000,"invoices":1})");
  // 31707 in cash and 5000 by card.
  EXPECT_EQ(c.find("refunds")->as_uint(), 36707u);
  EXPECT_EQ(c.find("outstanding")->as_uint(), 31707u);  // all of the first bill was given back
  // Three payments, one of them made at booking, and two refunds. The first entry is a refund, the
  // last thing done, so the list runs from the newest.
  EXPECT_EQ(c.find("transactions")->as_array().size(), 5u);
  EXPECT_EQ(c.find("transactions")->as_array().front().find("kind")->as_string(), "refund");
  // Here billed is 63414, twice 31707: the daily row counts the cancelled bill too, unlike the
  // summary.
  EXPECT_EQ(json::to_string(*c.find("daily")), R"([{"day":")" + today + R"(","collected":15000,"billed":63414}])");
  EXPECT_EQ(json::to_string(*c.find("by_staff")), R"([{"name":"Dr Rao","collected":15000,"count":5}])");
  // Asking for 0 days gives the same summary as the 1 day asked for above.
  EXPECT_EQ(call("collection", t + R"(,"day":")" + today + R"(","days":0})").body, json::to_string(*c.find("summary")));

  // A date in the wrong form decodes as text and is refused by the command, while negative days
  // already fail at decoding.
  EXPECT_EQ(call("collection_detail", t + R"(,"day":"01-01-2025","days":1})").body,
            refusal("validation", "Date must be YYYY-MM-DD"));
  EXPECT_NE(call("collection", t + R"(,"day":"2025-01-01","days":-1})").body.find("invalid args `days`"),
            std::string::npos);
}

}  // namespace
}  // namespace dv::desktop
