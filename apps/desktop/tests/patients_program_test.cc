// Patients and referring doctors end to end: the built program started
// headless, in a host zone far from the lab's, and driven over its bridge.
#include <cstdlib>

#include "dv/core/json/reader.h"
#include "dv/core/time.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Starts the built program with the host's time zone set to UTC+14, then registers a patient,
// searches, reads the audit trail and saves a referrer over the bridge. The zone is set in the
// constructor because the program takes its environment when it is started, in the test body.
struct PatientsProgram : ::testing::Test {
  TempDir root;
  // The program inherits this zone; its days must still be the lab's.
  PatientsProgram() { ::setenv("TZ", "Pacific/Kiritimati", 1); }
  // The environment belongs to the whole test process, so the zone is set to UTC again for the
  // tests that follow.
  ~PatientsProgram() override { ::setenv("TZ", "UTC", 1); }

  static json::Value parsed(const std::string& body) { return json::parse(body).value(); }
};

TEST_F(PatientsProgram, RegisterFindAndAuditTheSearches) {
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  ASSERT_EQ(program.call("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                                  R"("password":"owner pass 1","backup_password":"backup pass 1"}})")
                .status,
            200);
  auto login = program.call("login", R"({"username":"rao","password":"owner pass 1"})");
  ASSERT_EQ(login.status, 200) << login.body;
  // Opened but not closed; each call adds its own keys and the brace.
  const std::string t = R"({"token":")" + parsed(login.body).find("token")->as_string() + "\"";

  // The date is read before and after the save, since midnight may pass in between; the recorded
  // day must equal one of them.
  const std::string before = local_date_of_ms(now_ms()).to_string();
  auto saved = program.call("save_patient", t + R"(,"id":null,"input":{"name":"Asha Rao","sex":"female",)"
                                                R"("age":{"years":30,"months":0,"days":0},"phone":"+91 98765 43210",)"
                                                R"("address":""}})");
  const std::string after = local_date_of_ms(now_ms()).to_string();
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto patient = parsed(saved.body);
  EXPECT_EQ(patient.find("patient_no")->as_string(), "P000001");
  EXPECT_EQ(patient.find("phone")->as_string(), "9876543210");
  EXPECT_EQ(patient.find("age_days")->as_uint(), 10950U);
  const std::string recorded = patient.find("age_recorded_on")->as_string();
  EXPECT_TRUE(recorded == before || recorded == after) << recorded << " " << before;

  auto found = program.call("search_patients", t + R"(,"q":"p000001"})");
  ASSERT_EQ(found.status, 200);
  // The search must answer the record byte for byte as the save did, so the saved body is reused
  // as the expected text.
  EXPECT_EQ(found.body, "[" + saved.body + "]");
  // Part of the phone number is enough to find the patient, and so is an empty query.
  EXPECT_EQ(program.call("search_patients", t + R"(,"q":"98765"})").body, found.body);
  EXPECT_EQ(program.call("search_patients", t + R"(,"q":""})").body, found.body);  // not audited
  EXPECT_EQ(program.call("search_patients", t + R"(,"q":"nobody"})").body, "[]");

  auto page = parsed(program.call("audit_search", t + R"(,"query":{"limit":100,"actions":["patients.search"]}})").body);
  std::vector<std::string> details;
  for (const auto& row : page.find("rows")->as_array()) details.push_back(row.find("detail")->as_string());
  // Newest first: the search for nobody with no hits, then the ones by phone and by number with
  // one hit each. The empty query left no row, and the detail holds the hit count, not the text
  // searched for.
  EXPECT_EQ(details, (std::vector<std::string>{R"({"hits":0})", R"({"hits":1})", R"({"hits":1})"}));

  // The arguments decode without age or date of birth; it is the rule that one of them is needed
  // that refuses the save.
  auto refused = program.call("save_patient", t + R"(,"input":{"name":"B","sex":"male","phone":"","address":""}})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"code":"validation","message":"Enter age or date of birth"})");

  auto referrer = program.call("save_referrer", t + R"(,"id":null,"name":"Dr Sen","phone":"","active":true})");
  ASSERT_EQ(referrer.status, 200) << referrer.body;
  // The referrer's answer is already a quoted JSON string, so it is pasted in without further
  // quotes.
  EXPECT_EQ(program.call("list_referrers", t + "}").body,
            R"([{"id":)" + referrer.body + R"(,"version":1,"name":"Dr Sen","phone":"","active":true}])");
  EXPECT_EQ(program.call("referrer_stats", t + R"(,"day":")" + after + R"(","days":30})").body, "[]");
  program.terminate();
}

}  // namespace
}  // namespace dv::desktop
