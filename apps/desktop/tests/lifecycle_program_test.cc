// A booked order moved along over the bridge as the board and the order page
// move it: tubes, test and discount edits, outsourcing and status moves. The
// bill: a test of 10000 paise at 1800 bp and a two-test package of 20000 at
// 500 bp, discount 1000 (grand total 31707), 20000 paid.
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Each test gets its own running program in a fresh folder, with a lab set up, its owner signed
// in, three tests, a package of two of them and a patient. The tests then drive the program
// through call() alone and judge the JSON it answers. Book() makes the order, and id_version() and
// test_id() read from the latest answer what the next command needs, so an answer has to be parsed
// again after an accepted change before its version is sent on.
struct LifecycleProgram : ::testing::Test {
  TempDir root;
  // Declared after root, so it is destroyed first, while the folder it was given still exists. It
  // is optional because the program starts in SetUp, where a failed ASSERT can stop the test.
  std::optional<Program> program;
  // Left open on purpose: a command appends its own fields, each led by a comma, and then the
  // closing brace.
  std::string t;  // {"token":"…"
  std::string patient;
  std::string glucose;
  std::string lipid;

  static json::Value parse(const std::string& body) { return json::parse(body).value(); }
  // The result includes the surrounding quotes and any escapes, so it is placed in JSON as it is,
  // without quotes around it.
  static std::string quoted(std::string_view text) {
    json::Writer w;
    w.string(text);
    return w.take();
  }

  void SetUp() override {
    program.emplace(root.path);
    // An ASSERT inside await_url only leaves await_url; this wrapper makes its failure end SetUp
    // as well, and the test body is then skipped.
    ASSERT_NO_FATAL_FAILURE(program->await_url());
    ASSERT_EQ(call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                            R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    auto login = call("login", R"({"username":"rao","password":"owner pass 1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    t = R"({"token":)" + quoted(parse(login.body).find("token")->as_string());

    // The tests are saved before the package because it lists its members by id. The members'
    // prices add up to 15000 while the package costs 20000, so a bill summed from the members
    // would show in the totals.
    glucose = save_test("GLU", "Blood sugar", 10000, 1800);
    const std::string chol = save_test("CHOL", "Cholesterol", 8000, 500);
    const std::string trig = save_test("TRIG", "Triglycerides", 7000, 500);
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
    // Takes either answer shape, a bare id string or an object that holds the id.
    patient = answer.is_string() ? answer.as_string() : answer.find("id")->as_string();
  }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args) {
    return program->call(command, args);
  }

  // Price is in paise and gst in basis points, so 1800 is 18 %. The test gets one numeric
  // parameter of the same name, without ranges. The answer is the new id as a JSON string. A
  // failed status is reported with EXPECT because ASSERT can't be used in a function that returns
  // a value.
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

  // Books the test (and the package when asked), 20000 paid with the
  // package and nothing without, and answers the detail.
  json::Value book(bool with_package) {
    std::string items = R"({"kind":"test","id":")" + glucose + R"("})";
    // The item order fixes the indexes used with test_id(): 0 is the single test, 1 and 2 are the
    // package's members.
    if (with_package) items += R"(,{"kind":"package","id":")" + lipid + R"("})";
    auto r = call("create_order", t + R"(,"input":{"patient_id":")" + patient +
                                      R"(","department":"","notes":"","items":[)" + items +
                                      R"(],"discount":1000,"discount_reason":"staff","payment":{"amount":)" +
                                      (with_package ? "20000" : "0") + R"(,"mode":"cash","reference":""}}})");
    EXPECT_EQ(r.status, 200) << r.body;
    return parse(r.body);
  }

  // The order's id and version as arguments: ,"id":"…","version":n
  static std::string id_version(const json::Value& detail) {
    // Only a reference into detail, yet a temporary may be passed in, since the returned string is
    // a copy. The text has no closing brace, so more fields can follow.
    const json::Value& order = *detail.find("order");
    return R"(,"id":")" + order.find("id")->as_string() + R"(","version":)" +
           std::to_string(order.find("version")->as_uint());
  }
  static std::string test_id(const json::Value& detail, std::size_t i) {
    return detail.find("tests")->as_array().at(i).find("id")->as_string();
  }
  static std::int64_t grand_total(const json::Value& detail) {
    return static_cast<std::int64_t>(detail.find("invoice")->find("totals")->find("grand_total")->as_uint());
  }
  // Compared as text, so a missing, extra or reordered field fails as well as a wrong amount.
  static std::string balance(const json::Value& detail) { return json::to_string(*detail.find("balance")); }
  static std::string refusal(std::string_view code, std::string_view message) {
    return R"({"code":")" + std::string(code) + R"(","message":)" + quoted(message) + "}";
  }
};

TEST_F(LifecycleProgram, EditsOfTheBillAndTheTubes) {
  json::Value d = book(true);
  // The total fits a discount spread by price: 333 off the test and 667 off the package leave 9667
  // at 18 % and 19333 at 5 %, which round to 11407 and 20300.
  ASSERT_EQ(grand_total(d), 31707);

  // The tube: collected, then a take-back with too short a reason.
  const json::Value& tube = d.find("samples")->as_array().at(0);
  // Copies the tube's id out of d, which is replaced further down. The version is left off so that
  // each call can add its own.
  const std::string tube_args = R"(,"id":")" + tube.find("id")->as_string() + R"(","version":)";
  auto collected = call("collect_sample", t + tube_args + "1}");
  ASSERT_EQ(collected.status, 200) << collected.body;
  EXPECT_EQ(collected.body, "null");
  EXPECT_EQ(call("uncollect_sample", t + tube_args + R"(2,"reason":"ab"})").body,
            refusal("validation", "Give a reason"));
  // Version 2 is still accepted here, so collecting moved the tube from 1 to 2 and the refused
  // take-back didn't move it.
  EXPECT_EQ(call("uncollect_sample", t + tube_args + R"(2,"reason":"wrong tube"})").body, "null");

  // A package member leaves the bill as it was.
  auto member = call("cancel_test", t + id_version(d) + R"(,"order_test_id":")" + test_id(d, 1) +
                                        R"(","reason":"not needed"})");
  // The version sent came from the booking answer, so moving the tube back and forth left the
  // order's version alone.
  ASSERT_EQ(member.status, 200) << member.body;
  d = parse(member.body);
  EXPECT_EQ(grand_total(d), 31707);
  EXPECT_EQ(d.find("cancelled_tests")->as_array().size(), 1u);
  EXPECT_EQ(d.find("cancelled_tests")->as_array()[0].find("cancelled_by_name")->as_string(), "Dr Rao");

  // The test line leaves it: 20000 less 1000 at 5 % is 19950, 50 below what was paid.
  const std::string sugar_test = test_id(d, 0);
  auto line = call("cancel_test", t + id_version(d) + R"(,"order_test_id":")" + sugar_test +
                                      R"(","reason":"doctor dropped it"})");
  ASSERT_EQ(line.status, 200) << line.body;
  d = parse(line.body);
  EXPECT_EQ(grand_total(d), 19950);
  EXPECT_EQ(balance(d), R"({"billed":19950,"paid":20000,"refunded":0,"due":-50})");
  // Two of the three tests are cancelled by now. Index 0 is the remaining package member, because
  // cancelled tests have moved to their own list.
  EXPECT_EQ(call("cancel_test", t + id_version(d) + R"(,"order_test_id":")" + test_id(d, 0) +
                                    R"(","reason":"doctor dropped it"})")
                .body,
            refusal("validation", "This is the only test left — cancel the whole order instead"));

  // Uses the id saved before the cancel, as test_id() no longer reaches a cancelled test. The full
  // total returns although one package member stays cancelled.
  auto restored = call("restore_test", t + id_version(d) + R"(,"order_test_id":")" + sugar_test + R"("})");
  ASSERT_EQ(restored.status, 200) << restored.body;
  d = parse(restored.body);
  EXPECT_EQ(grand_total(d), 31707);

  // With 12000 off, the lines would be 6000 at 18 % and 12000 at 5 %, or 7080 + 12600 = 19680,
  // which is under the 20000 paid.
  EXPECT_EQ(call("edit_discount", t + id_version(d) + R"(,"discount":12000,"reason":"senior citizen"})").body,
            refusal("validation",
                    "₹200.00 is already paid — the bill can't be discounted below that. Refund the patient instead."));
  // A stale version after a change is a conflict.
  const std::string still_cancelled = d.find("cancelled_tests")->as_array().at(0).find("id")->as_string();
  // The test named is the package member, which could otherwise be restored, so the old version is
  // what gets the call refused.
  EXPECT_EQ(call("restore_test", t + R"(,"id":")" + d.find("order")->find("id")->as_string() +
                                     R"(","version":1,"order_test_id":")" + still_cancelled + R"("})")
                .body,
            refusal("conflict", "record was changed by someone else; reload and try again"));
}

TEST_F(LifecycleProgram, OutsourcingAndStatusMoves) {
  json::Value d = book(true);
  const std::string order_id = d.find("order")->find("id")->as_string();
  const std::string sent = test_id(d, 2);
  // Stops right after the lab key, so the same request can be sent with a name of 81 characters,
  // which is refused, and one of 80, which is the longest accepted.
  const std::string send_args = t + R"(,"order_id":")" + order_id + R"(","order_test_ids":[")" + sent + R"("],"lab":)";
  EXPECT_EQ(call("outsource_tests", send_args + quoted(std::string(81, 'L')) + "}").body,
            refusal("validation", "Pick the tests and enter the external lab's name"));
  auto out = call("outsource_tests", send_args + quoted(std::string(80, 'L')) + "}");
  ASSERT_EQ(out.status, 200) << out.body;
  EXPECT_EQ(parse(out.body).find("tests")->as_array().at(2).find("outsourced_to")->as_string(), std::string(80, 'L'));
  auto pending = parse(call("outsourced", t + R"(,"received":false})").body);
  ASSERT_EQ(pending.as_array().size(), 1u);
  EXPECT_EQ(pending.as_array()[0].find("order_test_id")->as_string(), sent);

  // Brought back through another order: refused, and the test stays out.
  const json::Value other = book(false);
  // Begins with the quote that closes the order id, so the two calls differ in nothing but the
  // order named.
  const std::string revert_rest = R"(","order_test_id":")" + sent + R"(","reason":"results came back wrong"})";
  EXPECT_EQ(call("revert_outsource", t + R"(,"order_id":")" + other.find("order")->find("id")->as_string() + revert_rest)
                .body,
            refusal("not_found", "order_tests not found"));
  EXPECT_EQ(parse(call("outsourced", t + R"(,"received":false})").body).as_array().size(), 1u);
  auto reverted = call("revert_outsource", t + R"(,"order_id":")" + order_id + revert_rest);
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  EXPECT_TRUE(parse(reverted.body).find("tests")->as_array().at(2).find("outsourced_to")->is_null());

  // Start testing twice from the same board view.
  auto started = call("start_testing", t + id_version(d) + "}");
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(parse(started.body).find("order")->find("status")->as_string(), "testing");
  // Repeats the version the first call sent. The answer names the status move and not a conflict,
  // so a double click on the board is told what is wrong.
  EXPECT_EQ(call("start_testing", t + id_version(d) + "}").body,
            refusal("validation", "transition not allowed: testing -> testing"));
  // Takes the version from the start answer, since d still holds the one from booking.
  auto back = call("back_to_queue", t + id_version(parse(started.body)) + "}");
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_TRUE(parse(back.body).find("order")->find("testing_started_at")->is_null());

  // The cancel reason is judged before the session.
  EXPECT_EQ(call("cancel_order", R"({"token":"nobody")" + id_version(parse(back.body)) + R"(,"reason":"  ab "})").body,
            refusal("validation", "Give a reason (5+ characters)"));
  // The reason refused above is five characters long with its spaces but two without them, so
  // padding doesn't count. That refusal changed nothing, and the version in back.body still holds.
  auto cancelled = call("cancel_order", t + id_version(parse(back.body)) + R"(,"reason":"duplicate booking"})");
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(parse(cancelled.body).find("order")->find("cancel_reason")->as_string(), "duplicate booking");
  EXPECT_EQ(call("outsourced", t + R"(,"received":false})").body, "[]");
  // Delivery is refused for a cancelled order too, with the same message as for one that is merely
  // unfinished.
  EXPECT_EQ(call("mark_delivered", t + R"(,"ids":[")" + order_id + R"("],"due_reason":null})").body,
            refusal("validation", "Order " + d.find("order")->find("order_no")->as_string() + " is not completed yet"));
}

}  // namespace
}  // namespace dv::desktop
