// Booking an order end to end: the built program started headless and driven
// over its bridge as the new-order screen drives it.
#include <cstdio>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/core/time.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Starts the built program on an empty temporary folder for each test, creates the owner account,
// logs in and keeps the opened argument object that later calls extend. The tests then build a
// catalogue, register a patient and book an order through the bridge, passing the ids each answer
// returns into the next call. They check money to the last unit, the numbers given to orders and
// invoices, and the exact error bodies. SetUp must run setup before login, and the calls after it
// need the token it stores in t.
struct OrdersProgram : ::testing::Test {
  TempDir root;
  // Optional because the program is started in SetUp, where a failed assertion can end the test.
  // Declared after root, so it is destroyed before the folder it runs in.
  std::optional<Program> program;
  // Left without its closing brace: each caller appends further keys and the brace, or the JSON is
  // incomplete.
  std::string t;  // {"token":"…"

  static json::Value parse(const std::string& body) { return json::parse(body).value(); }

  void SetUp() override {
    program.emplace(root.path);
    // A fatal failure inside await_url only returns from that helper; the macro is what stops
    // SetUp from going on to call a program that never came up.
    ASSERT_NO_FATAL_FAILURE(program->await_url());
    ASSERT_EQ(call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                            R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    auto login = call("login", R"({"username":"rao","password":"owner pass 1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    json::Writer w;
    // Written through the JSON writer, which adds the quotes and any escapes, so the token can be
    // pasted into later arguments as it stands.
    w.string(parse(login.body).find("token")->as_string());
    t = R"({"token":)" + w.take();
  }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args) {
    return program->call(command, args);
  }

  // Saves a test with one numeric parameter; its id.
  std::string save_test(const std::string& code, const std::string& name, const std::string& sample, int price,
                        int gst) {
    // The code, name and sample are pasted in unescaped, so they must hold no quotes or
    // backslashes. Price is in hundredths (10000 is 100.00) and the tax rate in basis points (1800
    // is 18%). The name serves for both the test and its parameter.
    auto r = call("save_test", t + R"(,"input":{"test":{"code":")" + code + R"(","name":")" + name +
                                   R"(","category":"Biochemistry","sample_type":")" + sample +
                                   R"(","method":"","price":)" + std::to_string(price) +
                                   R"(,"gst_rate_bp":)" + std::to_string(gst) +
                                   R"(,"tat_minutes":60,"sort_order":0,"active":true},"parameters":[{"name":")" +
                                   name + R"(","unit":"mg/dL","result_kind":{"kind":"numeric","decimals":1},)"
                                   R"("normal_text":"","remarks":"","ranges":[]}]}})");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(r.status, 200) << r.body;
    return parse(r.body).as_string();
  }

  // Arguments for create_order: the test comes first and the package second, and the invoice lines
  // are checked in that order. The discount is fixed at 1000, which the expected totals depend on;
  // only the payment varies. The three closing braces end the payment, the input and the object
  // opened by t.
  std::string order_input(const std::string& patient, const std::string& test, const std::string& package,
                          std::int64_t payment) {
    return t + R"(,"input":{"patient_id":")" + patient + R"(","department":"","notes":"","items":[)"
               R"({"kind":"test","id":")" + test + R"("},{"kind":"package","id":")" + package +
           R"("}],"discount":1000,"discount_reason":"staff","payment":{"amount":)" + std::to_string(payment) +
           R"(,"mode":"cash","reference":""}}})";
  }
};

// The date part of an order number as YYMMDD, taken from the local date: 5 January 2026 gives
// 260105. Six digits and the terminator fit the buffer of eight.
std::string lab_day_prefix() {
  const Date d = local_date_of_ms(now_ms());
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02u%02u", d.year % 100, d.month, d.day);
  return text;
}

TEST_F(OrdersProgram, BookATestAndAPackageWithDiscountAndPayment) {
  const std::string sugar = save_test("GLU", "Blood sugar", "Serum", 10000, 1800);
  const std::string chol = save_test("CHOL", "Cholesterol", "Serum", 8000, 500);
  const std::string trig = save_test("TRIG", "Triglycerides", "Serum", 7000, 500);
  // The package has its own price of 20000, unlike the 15000 its tests cost singly, so the totals
  // below show which one is billed. A null id asks for a new record.
  auto pkg = call("save_package", t + R"(,"id":null,"input":{"code":"LIPID","name":"Lipid profile","price":20000,)"
                                      R"("gst_rate_bp":500,"active":true,"test_ids":[")" +
                                      chol + R"(",")" + trig + R"("]}})");
  ASSERT_EQ(pkg.status, 200) << pkg.body;
  const std::string package = parse(pkg.body).as_string();

  auto saved = call("save_patient", t + R"(,"id":null,"input":{"name":"Asha Verma","sex":"female",)"
                                        R"("age":{"years":30,"months":0,"days":0},"phone":"+91 98765 43210",)"
                                        R"("address":""}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const json::Value patient_answer = parse(saved.body);
  // Accepts either form of answer, a bare id or the whole patient record.
  const std::string patient = patient_answer.is_string() ? patient_answer.as_string()
                                                         : patient_answer.find("id")->as_string();

  // One unit above the grand total of 31707, so this pins the exact limit for a payment. The
  // refused attempt must also use up no number: the next booking still expects 0001 and invoice
  // 000001.
  auto refused = call("create_order", order_input(patient, sugar, package, 31708));
  EXPECT_EQ(refused.body, R"({"code":"validation","message":"payment 317.08 is more than the due amount 317.07"})");

  auto booked = call("create_order", order_input(patient, sugar, package, 20000));
  ASSERT_EQ(booked.status, 200) << booked.body;
  const json::Value d = parse(booked.body);
  const std::string order_no = d.find("order")->find("order_no")->as_string();
  EXPECT_EQ(order_no, lab_day_prefix() + "0001");
  EXPECT_EQ(d.find("samples")->as_array().at(0).find("sample_no")->as_string(), order_no);
  // A reference into d, as is lines below, so d must stay alive and unchanged while they are read.
  const json::Value& totals = *d.find("invoice")->find("totals");
  const auto& lines = totals.find("lines")->as_array();
  ASSERT_EQ(lines.size(), 2u);
  // The discount of 1000 is shared by price, 10000 to 20000: 333.33 becomes 333 and the other line
  // carries 667, so the shares add up to exactly 1000.
  EXPECT_EQ(lines[0].find("discount")->as_uint(), 333u);
  EXPECT_EQ(lines[1].find("discount")->as_uint(), 667u);
  // Tax is taken after the discount and rounded per line: 9667 at 18% is 1740.06, so 1740, and
  // 19333 at 5% is 966.65, so 967. The line totals are then 9667 + 1740 = 11407 and 19333 + 967 =
  // 20300.
  EXPECT_EQ(lines[0].find("gst")->as_uint(), 1740u);
  EXPECT_EQ(lines[1].find("gst")->as_uint(), 967u);
  EXPECT_EQ(lines[0].find("total")->as_uint(), 11407u);
  EXPECT_EQ(lines[1].find("total")->as_uint(), 20300u);
  EXPECT_EQ(totals.find("grand_total")->as_uint(), 31707u);
  EXPECT_EQ(json::to_string(*d.find("balance")), R"({"billed":31707,"paid":20000,"refunded":0,"due":11707})");
  const std::string invoice_no = d.find("invoice")->find("invoice_no")->as_string();
  // Only the last seven characters are compared, which leaves the part before the slash free.
  EXPECT_EQ(invoice_no.substr(invoice_no.size() - 7), "/000001");
  EXPECT_EQ(d.find("patient")->find("phone")->as_string(), "9876543210");
  // Thirty years count as 30 x 365 = 10950 days, with no leap days added.
  EXPECT_EQ(d.find("age_days_today")->as_uint(), 10950u);

  const std::string id = d.find("order")->find("id")->as_string();
  auto viewed = call("order_detail", t + R"(,"id":")" + id + R"("})");
  ASSERT_EQ(viewed.status, 200) << viewed.body;
  // Reading the order back must give the same bytes as booking it did, key order included.
  EXPECT_EQ(viewed.body, booked.body);
  EXPECT_EQ(call("order_detail", t + R"(,"id":"0190a5b2-0000-7000-8000-000000000000"})").body,
            R"({"code":"not_found","message":"order not found"})");
}

TEST_F(OrdersProgram, ReportsOfAnOrderNotYetReleased) {
  const std::string sugar = save_test("GLU", "Blood sugar", "Serum", 10000, 1800);
  auto saved = call("save_patient", t + R"(,"id":null,"input":{"name":"Ravi Kumar","sex":"male",)"
                                        R"("age":{"years":40,"months":0,"days":0},"phone":"","address":""}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const json::Value patient_answer = parse(saved.body);
  const std::string patient = patient_answer.is_string() ? patient_answer.as_string()
                                                         : patient_answer.find("id")->as_string();
  // No discount and a null payment: an order may be booked with nothing paid.
  auto booked = call("create_order", t + R"(,"input":{"patient_id":")" + patient +
                                         R"(","department":"","notes":"","items":[{"kind":"test","id":")" + sugar +
                                         R"("}],"discount":0,"discount_reason":"","payment":null}})");
  ASSERT_EQ(booked.status, 200) << booked.body;
  const std::string order = parse(booked.body).find("order")->find("id")->as_string();
  // Left open like t, so a call can add report_no or just the brace.
  const std::string args = t + R"(,"order_id":")" + order + R"(")";
  EXPECT_EQ(call("report_data", args + "}").body,
            R"({"code":"validation","message":"The report can be printed once results are released"})");
  // An order that was only just booked does not yet count as being tested, so the provisional
  // report is refused as well.
  EXPECT_EQ(call("provisional_report", args + "}").body,
            R"({"code":"validation","message":"A provisional report is only for orders still being tested"})");
  EXPECT_EQ(call("report_version", args + R"(,"report_no":1})").body,
            R"({"code":"not_found","message":"Report version not found"})");
  // A report number of the wrong type is turned down with status 400; the text is not compared
  // here.
  EXPECT_EQ(call("report_version", args + R"(,"report_no":"x"})").status, 400);
}

}  // namespace
}  // namespace dv::desktop
