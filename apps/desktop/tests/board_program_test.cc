// The lab board end to end: an order booked through the built program shows
// on its board and is found by the scan box and the history search.
#include <cctype>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/core/time.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Plays one story through the running program: set up the lab, sign in, save a test and a patient,
// book an order for them, then find that order on the board, by scan and in the history. Later
// requests are built from ids and numbers in earlier answers, so the steps cannot be reordered,
// and a failed status stops the test before its body is taken apart. Bodies are read as JSON,
// because the program's state is seen only through its answers.
json::Value parsed(const std::string& body) { return json::parse(body).value(); }

// Quotes and escapes the text through the JSON writer, so a token or id can be pasted into a
// payload as a complete value.
std::string as_json_string(std::string_view text) {
  json::Writer w;
  w.string(text);
  return w.take();
}

TEST(BoardProgram, ABookedOrderOnTheBoardInTheScanBoxAndInTheHistory) {
  TempDir root;
  // Declared after the folder, so the program is destroyed before the folder it runs in.
  Program program(root.path);
  // A fatal failure inside a helper only leaves that helper; this wrapper makes it end the test
  // too.
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  ASSERT_EQ(program.call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                                  R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                .status,
            200);
  auto login = program.call("login", R"({"username":"rao","password":"owner pass 1"})");
  ASSERT_EQ(login.status, 200) << login.body;
  // Unlike a plain member, this prefix already holds the opening brace, so each payload goes on
  // with a comma and closes the brace itself.
  const std::string t = R"({"token":)" + as_json_string(parsed(login.body).find("token")->as_string());

  // A test whose name holds the character that once split names apart.
  auto test = program.call("save_test", t + R"(,"input":{"test":{"code":"LIPID","name":"Lipid | Profile",)"
                                            R"("category":"Biochemistry","sample_type":"Serum","method":"",)"
                                            R"("price":50000,"gst_rate_bp":0,"tat_minutes":60,"sort_order":0,)"
                                            R"("active":true},"parameters":[{"name":"Cholesterol","unit":"mg/dL",)"
                                            R"("result_kind":{"kind":"numeric","decimals":1},"normal_text":"",)"
                                            R"("remarks":"","ranges":[]}]}})");
  ASSERT_EQ(test.status, 200) << test.body;
  auto patient = program.call("save_patient", t + R"(,"id":null,"input":{"name":"Asha Verma","sex":"female",)"
                                                  R"("age":{"years":30,"months":0,"days":0},)"
                                                  R"("phone":"+91 98765 43210","address":""}})");
  ASSERT_EQ(patient.status, 200) << patient.body;
  const json::Value p = parsed(patient.body);
  // The answer may be the bare id or a record that holds it; both are taken.
  const std::string patient_id = p.is_string() ? p.as_string() : p.find("id")->as_string();
  // The answer of `save_test` is pasted without added quotes because it is already a JSON value,
  // the new test's id.
  auto booked = program.call("create_order", t + R"(,"input":{"patient_id":")" + patient_id +
                                                 R"(","department":"","notes":"","items":[{"kind":"test","id":)" +
                                                 test.body + R"(}],"discount":0,)"
                                                 R"("discount_reason":"","payment":null}})");
  ASSERT_EQ(booked.status, 200) << booked.body;
  // Copied out, since the parsed document is a temporary that ends with this statement.
  const json::Value order = *parsed(booked.body).find("order");
  const std::string id = order.find("id")->as_string();
  const std::string order_no = order.find("order_no")->as_string();

  // The order was booked at the current time, so the board is asked for today's local date.
  const std::string today = local_date_of_ms(now_ms()).to_string();
  auto board = program.call("board", t + R"(,"day":")" + today + R"(","days":1,"q":"","include_earlier":false})");
  ASSERT_EQ(board.status, 200) << board.body;
  // Kept in a variable because `row` below refers into it.
  const json::Value b = parsed(board.body);
  ASSERT_EQ(b.find("queue")->as_array().size(), 1u) << board.body;
  const json::Value& row = b.find("queue")->as_array()[0];
  EXPECT_EQ(row.find("id")->as_string(), id);
  // One array element shows that the name was not split at its "|".
  EXPECT_EQ(json::to_string(*row.find("tests")), R"(["Lipid | Profile"])");
  // Price 50000 with a GST rate of 0 and no discount gives a total of 50000. No payment was sent
  // with the booking, so the same amount is due.
  EXPECT_EQ(row.find("grand_total")->as_uint(), 50000u);
  EXPECT_EQ(row.find("due")->as_uint(), 50000u);
  // The number was saved as "+91 98765 43210"; the board shows its ten digits without the country
  // code and spaces.
  EXPECT_EQ(row.find("phone")->as_string(), "9876543210");

  // The scanner's code arrives with a line end; the first tube carries the
  // order's number too.
  EXPECT_EQ(program.call("resolve_scan", t + R"(,"code":" )" + order_no + R"(\n"})").body, "[" + as_json_string(id) + "]");
  // One extra character in front finds nothing: the scan does not search for an order number
  // inside a longer code.
  EXPECT_EQ(program.call("resolve_scan", t + R"(,"code":"x)" + order_no + R"("})").body, "[]");

  // The history finds it by the patient number typed in lower case.
  const std::string patient_no = row.find("patient_no")->as_string();
  std::string lower = patient_no;
  // The cast matters because std::tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The status filter matches because nothing has moved the order out of the queue since it was
  // booked.
  auto history = program.call("list_orders", t + R"(,"day":")" + today + R"(","days":7,"q":")" + lower +
                                                 R"(","status":"queue"})");
  ASSERT_EQ(history.status, 200) << history.body;
  ASSERT_EQ(parsed(history.body).as_array().size(), 1u) << history.body;
  EXPECT_EQ(parsed(history.body).as_array()[0].find("order_no")->as_string(), order_no);
}

}  // namespace
}  // namespace dv::desktop
