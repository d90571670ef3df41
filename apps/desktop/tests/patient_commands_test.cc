// The patient and referrer commands through the program's command table:
// argument decoding by key, and the answers as the front end receives them.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/command_table.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Runs the patient and referrer commands inside the test process, through the same table the
// program looks them up in, and compares the JSON answers as text or parsed values. The fixture
// sets up a lab and logs in before each test, and the tests append their arguments to its opened
// token object. Two kinds of refusal are told apart: arguments that cannot be decoded answer a
// plain JSON string, while rules broken by well-formed arguments answer an object with code and
// message. The form below has a space before the name and a country code on the phone, so a save
// shows both being tidied.
constexpr std::string_view kForm =
    R"({"name":" Asha Rao ","sex":"female","age":{"years":30,"months":0,"days":0},"phone":"+91 98765 43210",)"
    R"("address":"12 Main Rd"})";

// Opens each test with a logged-in owner. The token is built by an initialiser that calls setup
// and then login, which works because the CommandTest base is constructed before this member. It
// ends without a closing brace so that tests can add keys.
struct PatientCommandRows : testing::CommandTest {
  std::string token = [this] {
    value("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                   R"("password":"password1","backup_password":"backup pass 1"}})");
    auto session = json::parse(value("login", R"({"username":"rao","password":"password1"})")).value();
    return R"({"token":")" + session.find("token")->as_string() + R"(")";
  }();

  // The rejection text of a call that fails.
  std::string refused(std::string_view name, const std::string& args) {
    // EXPECT lets the function still return the text, so a call that wrongly succeeds is reported
    // along with its answer.
    auto a = call(name, args);
    EXPECT_FALSE(a.ok) << a.json;
    return a.json;
  }
};

TEST_F(PatientCommandRows, EveryCommandIsInTheTable) {
  for (std::string_view name : {"save_patient", "search_patients", "list_referrers", "save_referrer", "referrer_stats"}) {
    EXPECT_NE(command_table().find(name), nullptr) << name;
  }
}

// Each case breaks one argument and checks that the refusal names that key and the command.
TEST_F(PatientCommandRows, MalformedArgumentsNameTheKeyAndCommand) {
  struct Case {
    const char* command;
    std::string args;
    const char* starts;
  };
  // A record to be changed is named by a pair of id and version, so a list of one is refused. Sex
  // is matched by exact lower-case name, and ages and day counts must not be negative. The
  // save_referrer case leaves out id too, yet the answer names active.
  const std::vector<Case> cases{
      {"save_patient", token + "}", "\"invalid args `input` for command `save_patient`: command save_patient missing required key input"},
      {"save_patient", token + R"(,"input":{"name":"A","sex":"Male","phone":"","address":""}})",
       "\"invalid args `input` for command `save_patient`: unknown variant `Male`"},
      {"save_patient", token + R"(,"id":["0190a5b2-0000-7000-8000-000000000001"],"input":)" + std::string(kForm) + "}",
       "\"invalid args `id` for command `save_patient`: invalid length 1, expected a tuple of size 2"},
      {"save_patient",
       token + R"(,"input":{"name":"A","sex":"male","age":{"years":-1,"months":0,"days":0},"phone":"","address":""}})",
       "\"invalid args `input` for command `save_patient`: invalid value: integer `-1`, expected u32"},
      {"search_patients", token + "}", "\"invalid args `q` for command `search_patients`: command search_patients missing required key q"},
      {"save_referrer", token + R"(,"name":"Dr A","phone":""})", "\"invalid args `active` for command `save_referrer`: command save_referrer missing required key active"},
      {"referrer_stats", token + R"(,"day":"2026-01-05","days":-1})",
       "\"invalid args `days` for command `referrer_stats`: invalid value: integer `-1`, expected u32"},
  };
  // The expected texts begin with a quote mark because the whole answer is a JSON string. Only the
  // start is compared, so wording that follows may differ.
  for (const auto& c : cases) {
    const std::string text = refused(c.command, c.args);
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
  }
}

TEST_F(PatientCommandRows, RegisterCorrectAndFind) {
  auto saved = json::parse(value("save_patient", token + R"(,"id":null,"input":)" + std::string(kForm) + "}")).value();
  // Collects the keys as they are iterated: comparing vectors checks their order as well as their
  // names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : saved.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "patient_no", "name", "sex", "dob", "age_days",
                                            "age_recorded_on", "phone", "whatsapp", "address", "created_at"}));
  EXPECT_EQ(saved.find("patient_no")->as_string(), "P000001");
  EXPECT_EQ(saved.find("name")->as_string(), "Asha Rao");
  EXPECT_EQ(saved.find("phone")->as_string(), "9876543210");
  // Thirty years are stored as 30 x 365 = 10950 days, and the date of birth stays null because
  // only an age was given.
  EXPECT_EQ(saved.find("age_days")->as_uint(), 10950U);
  EXPECT_TRUE(saved.find("dob")->is_null());

  const std::string id = saved.find("id")->as_string();
  // The 1 is the version the caller last saw. It matches the stored one, so the change is accepted
  // and the record moves to version 2.
  auto corrected = json::parse(value("save_patient", token + R"(,"id":[")" + id +
                                                         R"(",1],"input":{"name":"Asha","sex":"female","dob":"1996-01-05",)"
                                                         R"("phone":"","address":"","reason":"typo"}})"))
                       .value();
  EXPECT_EQ(corrected.find("version")->as_uint(), 2U);
  EXPECT_EQ(corrected.find("dob")->as_string(), "1996-01-05");
  // Sends version 1 again after the record has reached 2, so the save is refused instead of
  // overwriting the correction.
  EXPECT_EQ(refused("save_patient", token + R"(,"id":[")" + id + R"(",1],"input":)" + std::string(kForm) + "}"),
            R"({"code":"conflict","message":"record was changed by someone else; reload and try again"})");

  // The patient number is found in lower case although it is stored as P000001.
  const std::string found = value("search_patients", token + R"(,"q":"p000001"})");
  EXPECT_EQ(json::parse(found).value().as_array().size(), 1U);
  // The correction replaces the earlier version in the results, and the record found is identical
  // to the one the save answered.
  EXPECT_EQ(found, "[" + json::to_string(corrected) + "]");
  EXPECT_EQ(value("search_patients", token + R"(,"q":"nobody"})"), "[]");
}

TEST_F(PatientCommandRows, ReferrersAnswerTheirIdsListAndStats) {
  // Saving a referrer answers the bare id, where saving a patient answers the whole record.
  const std::string id =
      json::parse(value("save_referrer", token + R"(,"id":null,"name":"Dr Sen","phone":"9876543210","active":true})"))
          .value()
          .as_string();
  EXPECT_EQ(value("list_referrers", token + "}"),
            R"([{"id":")" + id + R"(","version":1,"name":"Dr Sen","phone":"9876543210","active":true}])");
  // Changing a referrer uses the same pair of id and version, and keeps the id.
  EXPECT_EQ(value("save_referrer", token + R"(,"id":[")" + id + R"(",1],"name":"Dr Sen","phone":"","active":false})"),
            "\"" + id + "\"");
  EXPECT_EQ(value("referrer_stats", token + R"(,"day":"2026-01-05","days":30})"), "[]");
  // The day is a string, so decoding succeeds; the date is refused later, hence an object with a
  // code instead of the plain string of a decoding error.
  EXPECT_EQ(refused("referrer_stats", token + R"(,"day":"5 Jan","days":30})"),
            R"({"code":"validation","message":"Date must be YYYY-MM-DD"})");
}

}  // namespace
}  // namespace dv::desktop
