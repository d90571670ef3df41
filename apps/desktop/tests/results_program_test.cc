// Result entry and verification end to end: the built program started
// headless, the starter catalogue seeded, and the result sheet and the
// verifier driven over the bridge as their screens drive them.
#include <map>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Takes orders through entry, submission, verification, release and amendment against a running
// program, with an owner, a technician and a pathologist signed in. book creates an order and
// returns its detail, and save and id_version read the order's id and version back out of such a
// detail. A test therefore replaces its detail with each successful reply before the next change.
// Refusals are compared as whole reply bodies, while successes are parsed and checked member by
// member.
json::Value parse(const std::string& body) { return json::parse(body).value(); }

// The token is escaped by the writer and the object is left open, so callers append members that
// begin with a comma and then the closing brace.
std::string token_args(const std::string& login_body) {
  json::Writer w;
  w.string(parse(login_body).find("token")->as_string());
  return R"({"token":)" + w.take();
}

// Finds the first result of that name across the order's tests, or null. The pointer leads into
// detail, so it is invalid once that value is reassigned or destroyed; look the row up again after
// each new reply.
const json::Value* result_row(const json::Value& detail, const std::string& name) {
  for (const auto& t : detail.find("tests")->as_array()) {
    for (const auto& r : t.find("results")->as_array()) {
      if (r.find("name")->as_string() == name) return &r;
    }
  }
  return nullptr;
}

struct ResultsProgram : ::testing::Test {
  TempDir root;
  // Started in SetUp rather than at construction. Being declared after root, it is destroyed
  // before the folder is.
  std::optional<Program> program;
  std::string owner, tech, path;  // {"token":"…" of each user
  std::string patient;

  void SetUp() override {
    program.emplace(root.path);
    ASSERT_NO_FATAL_FAILURE(program->await_url());
    ASSERT_EQ(call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                            R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    // The order matters: add_user and the seeding use the owner's token, and the two users can
    // sign in only once they exist.
    owner = sign_in("rao", "owner pass 1");
    ASSERT_EQ(call("seed_catalog", owner + "}").body, "17");
    add_user("tech1", "technician");
    add_user("path1", "pathologist");
    tech = sign_in("tech1", "first pass");
    path = sign_in("path1", "first pass");
    auto saved = call("save_patient", owner + R"(,"id":null,"input":{"name":"Ravi Kumar","sex":"male",)"
                                              R"("age":{"years":40,"months":0,"days":0},"phone":"",)"
                                              R"("address":""}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const json::Value answer = parse(saved.body);
    // The reply may be the bare id or an object holding it; both forms are accepted.
    patient = answer.is_string() ? answer.as_string() : answer.find("id")->as_string();
  }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args) {
    return program->call(command, args);
  }

  std::string sign_in(const std::string& user, const std::string& password) {
    auto login = call("login", R"({"username":")" + user + R"(","password":")" + password + R"("})");
    EXPECT_EQ(login.status, 200) << login.body;
    return token_args(login.body);
  }

  // Every added user gets the same password, which SetUp then signs in with. The name goes into
  // the JSON unescaped, so it must hold no quotes or backslashes.
  void add_user(const std::string& name, const std::string& role) {
    auto saved = call("save_user", owner + R"(,"id":null,"input":{"username":")" + name +
                                       R"(","display_name":")" + name + R"(","roles":[")" + role +
                                       R"("],"active":true,"qualification":"","registration_no":"",)"
                                       R"("password":"first pass"}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
  }

  // The catalogue is searched by code because an order refers to its test by id. The order is
  // booked by the owner for the one patient made in SetUp.
  json::Value book(const std::string& code) {
    const json::Value tests = parse(call("list_tests", owner + "}").body);
    std::string id;
    for (const auto& t : tests.as_array()) {
      if (t.find("code")->as_string() == code) id = t.find("id")->as_string();
    }
    auto booked = call("create_order", owner + R"(,"input":{"patient_id":")" + patient +
                                           R"(","department":"","notes":"","items":[{"kind":"test","id":")" + id +
                                           R"("}],"discount":0}})");
    EXPECT_EQ(booked.status, 200) << booked.body;
    return parse(booked.body);
  }

  // Only the rows the user changed travel.
  dv::testing::HttpResponse save(const std::string& who, const json::Value& detail,
                                 const std::map<std::string, std::string>& values, bool submit,
                                 const std::string& amendment_reason = "") {
    // The version comes from detail, so detail must be the latest reply for the order. Each name
    // in values must occur in it, since the row found is dereferenced unchecked. The response is
    // returned unparsed so that refusals can be compared too.
    json::Writer w;
    w.begin_object();
    w.key("order_id").string(detail.find("order")->find("id")->as_string());
    w.key("version").value(detail.find("order")->find("version")->as_uint());
    w.key("entries").begin_array();
    // An empty map sends no entries, which is how the tests submit values that are already stored.
    for (const auto& [name, value] : values) {
      w.begin_object();
      w.key("result_id").string(result_row(detail, name)->find("id")->as_string());
      w.key("value").string(value);
      w.end_object();
    }
    w.end_array();
    w.key("tests").begin_array().end_array();
    w.key("technician_note").string("");
    // The key is left out altogether when there is no reason, as for ordinary entry.
    if (!amendment_reason.empty()) w.key("amendment_reason").string(amendment_reason);
    w.key("submit").value(submit);
    w.end_object();
    return call("save_results", who + R"(,"input":)" + w.take() + "}");
  }

  // A fragment that starts with a comma, made to follow the token arguments; the caller adds
  // further members and the closing brace.
  std::string id_version(const json::Value& detail) {
    const json::Value& o = *detail.find("order");
    return R"(,"id":")" + o.find("id")->as_string() + R"(","version":)" + std::to_string(o.find("version")->as_uint());
  }

  // The stored settings with one switch turned.
  void setting(const std::string& key, bool on) {
    std::string settings = call("get_settings", owner + "}").body;
    // Works on the reply's text, so every other setting goes back exactly as it came. To turn
    // require_verification on, it looks for the key followed by false and writes true in its
    // place.
    const std::string from = "\"" + key + (on ? "\":false" : "\":true");
    const std::string to = "\"" + key + (on ? "\":true" : "\":false");
    const auto at = settings.find(from);
    // Also fails when the switch already has the wanted value, because only the opposite value is
    // searched for.
    ASSERT_NE(at, std::string::npos) << settings;
    settings.replace(at, from.size(), to);
    auto saved = call("save_settings", owner + R"(,"settings":)" + settings + "}");
    ASSERT_EQ(saved.status, 200) << saved.body;
  }

  void verification(bool on) { setting("require_verification", on); }

  // The catalogue's test saved back with delta_pct on its first parameter.
  void set_delta_pct(const std::string& code, double pct) {
    json::Value tests = parse(call("list_tests", owner + "}").body);
    for (auto& t : tests.as_array()) {
      if (t.find("code")->as_string() != code) continue;
      // A copy, so the change lands in params only; t is sent along as it was listed.
      json::Value params = *t.find("parameters");
      // Overwrites an existing delta_pct member of the first parameter and adds none if the key is
      // absent.
      for (auto& [key, value] : params.as_array().front().as_object()) {
        if (key == "delta_pct") value = json::Value(pct);
      }
      json::Object input{{"id", *t.find("id")}, {"version", *t.find("version")}, {"test", t}, {"parameters", params}};
      auto saved = call("save_test", owner + R"(,"input":)" + json::to_string(json::Value(std::move(input))) + "}");
      ASSERT_EQ(saved.status, 200) << saved.body;
      return;
    }
    // Reached only when no test has the code, since a match returns from inside the loop.
    FAIL() << "no test " << code;
  }

  // Always asks as the owner and expects success, so expected refusals go through call directly.
  // The argument more must begin with a comma.
  json::Value report(const std::string& command, const json::Value& detail, const std::string& more = "") {
    auto answer = call(command, owner + R"(,"order_id":")" + detail.find("order")->find("id")->as_string() + "\"" +
                                    more + "}");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return parse(answer.body);
  }

  // A Glucose Fasting order submitted by the technician.
  json::Value submitted_glucose() {
    // Where the order ends up depends on the verification switch: it waits for a verifier when the
    // switch is on and is completed at once when it is off.
    auto saved = save(tech, book("FBS"), {{"Glucose Fasting", "92"}}, true);
    EXPECT_EQ(saved.status, 200) << saved.body;
    return parse(saved.body);
  }
};

TEST_F(ResultsProgram, LipidProfileFromEntryToAmendment) {
  json::Value d = book("LIPID");
  // An HDL of 0 makes the ratio divide by zero. An unsubmitted save accepts this and stores the
  // error text as the calculated value.
  auto saved = save(tech, d, {{"Total Cholesterol", "200"}, {"Triglycerides", "150"}, {"HDL Cholesterol", "0"}},
                    false);
  ASSERT_EQ(saved.status, 200) << saved.body;
  d = parse(saved.body);
  EXPECT_EQ(result_row(d, "TC/HDL Ratio")->find("value")->as_string(), "ERR: division by zero");
  // Submitting is stricter and refuses the same stored values. The arrow is written as UTF-8 bytes
  // in an ordinary literal, because a raw string would not process the escapes.
  EXPECT_EQ(save(tech, d, {}, true).body,
            "{\"code\":\"validation\",\"message\":\"Lipid Profile \xE2\x86\x92 TC/HDL Ratio: ERR: division by "
            "zero\"}");

  // The refused submit left the order's version alone, so d still fits. Only HDL is sent;
  // cholesterol and triglycerides stay from the first save, and the calculated rows are worked out
  // again.
  saved = save(tech, d, {{"HDL Cholesterol", "50"}}, false);
  ASSERT_EQ(saved.status, 200) << saved.body;
  d = parse(saved.body);
  // The values agree with 150 / 5 = 30, 200 - 50 - 30 = 120 and 200 / 50 = 4.0. VLDL sits exactly
  // on its upper limit of 30 and is still normal, so that limit is inclusive.
  struct Want {
    const char* name;
    const char* value;
    const char* flag;
    const char* range_text;
    const char* source;
  } wants[] = {{"LDL Cholesterol", "120", "high", "< 100 Optimal", "calc"},
               {"VLDL Cholesterol", "30", "normal", "2 - 30", "calc"},
               {"TC/HDL Ratio", "4.0", "normal", "< 5.0", "calc"}};
  for (const auto& w : wants) {
    const json::Value* r = result_row(d, w.name);
    ASSERT_NE(r, nullptr) << w.name;
    EXPECT_EQ(r->find("value")->as_string(), w.value) << w.name;
    EXPECT_EQ(r->find("flag")->as_string(), w.flag) << w.name;
    EXPECT_EQ(r->find("range_text")->as_string(), w.range_text) << w.name;
    EXPECT_EQ(r->find("source")->as_string(), w.source) << w.name;
  }
  // Verification is off by default, so submitting releases the report at once as version 1.
  saved = save(tech, d, {}, true);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(parse(saved.body).find("order")->find("status")->as_string(), "completed");
  d = parse(saved.body);
  EXPECT_EQ(d.find("order")->find("status")->as_string(), "completed");
  EXPECT_EQ(d.find("order")->find("report_version")->as_uint(), 1u);

  // Printed, then reprinted with reprints marked.
  ASSERT_NO_FATAL_FAILURE(setting("report_mark_reprints", true));
  // Fetching the report is what counts as printing it: the first call gets the original and the
  // same call repeated gets a duplicate, so these two must stay in this order.
  json::Value printed = report("report_data", d);
  EXPECT_EQ(printed.find("copy")->as_string(), "original");
  EXPECT_EQ(printed.find("age")->as_string(), "40 Y");
  EXPECT_EQ(printed.find("report_no")->as_uint(), 1u);
  EXPECT_EQ(report("report_data", d).find("copy")->as_string(), "duplicate");

  // Amending the released report: the technician may not, the pathologist may.
  EXPECT_EQ(save(tech, d, {{"HDL Cholesterol", "45"}}, false, "HDL re-run").body,
            R"({"code":"validation","message":"Only a pathologist or admin can amend a released report"})");
  // An amendment that would issue a report with a formula error or a missing
  // result is refused, and the released order stays exactly as it was.
  const std::string detail_args = owner + R"(,"id":")" + d.find("order")->find("id")->as_string() + "\"}";
  // Kept as text, so the comparison after the two refused amendments covers every member of the
  // order, its version included.
  const std::string before = call("order_detail", detail_args).body;
  EXPECT_EQ(save(path, d, {{"HDL Cholesterol", "0"}}, false, "HDL re-run").body,
            "{\"code\":\"validation\",\"message\":\"Lipid Profile \xE2\x86\x92 TC/HDL Ratio: ERR: division by "
            "zero\"}");
  // An empty value clears the result, which then counts as missing and blocks the new report.
  EXPECT_EQ(save(path, d, {{"HDL Cholesterol", ""}}, false, "HDL re-run").body,
            "{\"code\":\"validation\",\"message\":\"Lipid Profile \xE2\x86\x92 HDL Cholesterol has no result yet "
            "(enter it or skip the test)\"}");
  EXPECT_EQ(call("order_detail", detail_args).body, before);
  // The same d still works because the refusals changed nothing. The ratio follows the new value:
  // 200 / 45 = 4.44, shown as 4.4.
  saved = save(path, d, {{"HDL Cholesterol", "45"}}, false, "HDL re-run");
  ASSERT_EQ(saved.status, 200) << saved.body;
  d = parse(saved.body);
  EXPECT_EQ(d.find("order")->find("status")->as_string(), "completed");
  EXPECT_EQ(d.find("order")->find("report_version")->as_uint(), 2u);
  EXPECT_EQ(result_row(d, "TC/HDL Ratio")->find("value")->as_string(), "4.4");

  // Version 2 counts as a duplicate even on its first fetch by number, while version 1 has become
  // superseded.
  json::Value second = report("report_version", d, R"(,"report_no":2)");
  EXPECT_EQ(second.find("amendment_reason")->as_string(), "HDL re-run");
  EXPECT_EQ(second.find("copy")->as_string(), "duplicate");
  EXPECT_EQ(report("report_version", d, R"(,"report_no":1)").find("copy")->as_string(), "superseded");
  EXPECT_EQ(call("report_version", owner + R"(,"order_id":")" + d.find("order")->find("id")->as_string() +
                                       R"(","report_no":3})")
                .body,
            R"({"code":"not_found","message":"Report version not found"})");
}

// The delta check compares with the patient's value on an earlier order.
TEST_F(ResultsProgram, GlucoseFastingDeltaAlert) {
  ASSERT_NO_FATAL_FAILURE(set_delta_pct("FBS", 10));
  // The value to compare with. It is submitted while verification is off, so this order is
  // completed before the next one is booked.
  ASSERT_EQ(save(tech, book("FBS"), {{"Glucose Fasting", "100"}}, true).status, 200);

  json::Value d = book("FBS");
  // With a limit of 10 percent and an earlier value of 100, a change of exactly 10 either way
  // raises no alert, while 110.01 does. Were 90 compared with the 110.01 saved just before it on
  // the same order, the drop of about 18 percent would raise one.
  struct Case {
    const char* value;
    bool alert;
    const char* flag;
  } cases[] = {{"110", false, "high"}, {"110.01", true, "high"}, {"90", false, "normal"}};
  for (const auto& c : cases) {
    auto saved = save(tech, d, {{"Glucose Fasting", c.value}}, false);
    ASSERT_EQ(saved.status, 200) << saved.body;
    // Each save of this order needs the version from the reply before it.
    d = parse(saved.body);
    const json::Value* row = result_row(d, "Glucose Fasting");
    EXPECT_EQ(row->find("delta_alert")->as_bool(), c.alert) << c.value;
    EXPECT_EQ(row->find("flag")->as_string(), c.flag) << c.value;
    EXPECT_EQ(row->find("range_text")->as_string(), "70 - 100") << c.value;
  }
}

TEST_F(ResultsProgram, VerificationReleaseSendBackAndBatch) {
  ASSERT_NO_FATAL_FAILURE(verification(true));
  json::Value d = submitted_glucose();
  EXPECT_EQ(d.find("order")->find("status")->as_string(), "awaiting_verification");
  // Before release the report carries number 0 and no reporting time.
  const json::Value provisional = report("provisional_report", d);
  EXPECT_TRUE(provisional.find("provisional")->as_bool());
  EXPECT_EQ(provisional.find("report_no")->as_uint(), 0u);
  EXPECT_TRUE(provisional.find("reported_at")->is_null());
  EXPECT_EQ(call("release_results", tech + id_version(d) + "}").body,
            R"({"code":"forbidden","message":"You don't have permission to do this"})");
  // Three characters are below the minimum of five. The literal needs its own delimiter because
  // the message ends in a parenthesis followed by a quote, which would close a plain raw string.
  EXPECT_EQ(call("send_back", path + id_version(d) + R"(,"reason":"bad"})").body,
            R"x({"code":"validation","message":"Say what needs fixing (5+ characters)"})x");
  // Neither refusal above moved the version, so d is still current here.
  auto back = call("send_back", path + id_version(d) + R"(,"reason":"Recheck HDL"})");
  ASSERT_EQ(back.status, 200) << back.body;
  d = parse(back.body);
  EXPECT_EQ(d.find("order")->find("technician_note")->as_string(), "Sent back: Recheck HDL");
  EXPECT_EQ(d.find("order")->find("status")->as_string(), "testing");

  // No entries are sent: the 92 from the first submission is still stored and is enough to submit
  // again.
  auto resubmitted = save(tech, d, {}, true);
  ASSERT_EQ(resubmitted.status, 200) << resubmitted.body;
  d = parse(resubmitted.body);
  auto released = call("release_results", path + id_version(d) + "}");
  ASSERT_EQ(released.status, 200) << released.body;
  d = parse(released.body);
  EXPECT_EQ(d.find("order")->find("status")->as_string(), "completed");
  EXPECT_TRUE(d.find("order")->find("verified_by")->is_string());
  // d holds the version after the release, so this is refused for the order's status and not as a
  // stale version.
  EXPECT_EQ(call("release_results", path + id_version(d) + "}").body,
            R"({"code":"validation","message":"transition not allowed: completed -> completed"})");

  submitted_glucose();
  submitted_glucose();
  // Only the two new orders are waiting; the one released above no longer counts.
  EXPECT_EQ(call("pending_verification", tech + "}").body, "2");
  EXPECT_EQ(call("release_pending", owner + "}").body,
            "{\"code\":\"validation\",\"message\":\"Verification is on \xE2\x80\x94 a verifier releases each "
            "report after checking it\"}");
  // Releasing in bulk works only with verification off. Turning it off leaves the two waiting
  // orders as they are, and release_pending then clears them, even for the technician.
  ASSERT_NO_FATAL_FAILURE(verification(false));
  EXPECT_EQ(call("release_pending", tech + "}").body, "2");
  EXPECT_EQ(call("pending_verification", tech + "}").body, "0");
}

}  // namespace
}  // namespace dv::desktop
