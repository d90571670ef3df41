// The quality-control commands through the program's command table: argument
// decoding by key, the session and qc_write checks, and the answers exactly as
// the front end receives them.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/command_table.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Drives the quality-control commands through the fixture's `call` and `value`, passing JSON
// argument text in and comparing the JSON text that comes out. Tests that need data begin with
// `owner()`, which sets up the lab, signs in and seeds the catalogue; `parameter_of_kind` then
// picks a parameter from that catalogue to attach a material to. Sessions travel between helpers
// as ready-made `"token":"..."` members rather than bare tokens, so callers add the braces and
// further members themselves. The tests cover argument decoding, a failed boot, session and
// permission checks, and finally the exact answers.
struct QcCommands : testing::CommandTest {
  std::string sign_in(std::string_view username, std::string_view password) {
    auto session = json::parse(value("login", R"({"username":")" + std::string(username) + R"(","password":")" +
                                                  std::string(password) + R"("})"))
                       .value();
    // Gives a JSON member without braces, so `"{" + t + "}"` is a whole argument object and
    // anything appended after it has to start with a comma.
    return R"("token":")" + session.find("token")->as_string() + R"(")";
  }
  // The owner signed in over the starter catalogue.
  std::string owner() {
    value("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                   R"("password":"password1","backup_password":"backup pass 1"}})");
    std::string t = sign_in("rao", "password1");
    // Seeding takes the token, so it follows the sign-in. `parameter_of_kind` searches what this
    // puts in the catalogue.
    value("seed_catalog", "{" + t + "}");
    return t;
  }
  // A receptionist, whose role lacks qc_write, signed in.
  std::string reception(const std::string& owner_token) {
    // A null id asks for a new user. The owner's token is used because the receptionist can't sign
    // in until this has been saved.
    value("save_user", "{" + owner_token +
                           R"(,"id":null,"input":{"username":"desk","display_name":"Front Desk",)"
                           R"("roles":["reception"],"active":true,"qualification":"",)"
                           R"("registration_no":"","password":"first pass"}})");
    return sign_in("desk", "first pass");
  }
  // The first catalogue parameter of this kind without a formula: its id and
  // "test · parameter".
  std::pair<std::string, std::string> parameter_of_kind(const std::string& t, std::string_view kind) {
    const json::Value tests = json::parse(value("list_tests", "{" + t + "}")).value();
    for (const auto& test : tests.as_array()) {
      for (const auto& p : test.find("parameters")->as_array()) {
        // Both conditions must hold: a parameter of the right kind that has a formula is passed
        // over and the search goes on.
        if (p.find("result_kind")->find("kind")->as_string() == kind && p.find("formula")->is_null()) {
          return {p.find("id")->as_string(),
                  test.find("name")->as_string() + " · " + p.find("name")->as_string()};
        }
      }
    }
    // ADD_FAILURE marks the test failed but doesn't stop it, so the caller carries on with an
    // empty id and label. Later failures in the same test may only follow from this one.
    ADD_FAILURE() << "no parameter of kind " << kind;
    return {};
  }
  // `rest` is pasted in after a comma, so it must hold at least one member and have no comma at
  // either end; an empty `rest` would leave `,}`, which is not valid JSON.
  static std::string material_input(const std::string& parameter_id, std::string_view rest) {
    return R"({"parameter_id":")" + parameter_id + R"(",)" + std::string(rest) + "}";
  }
};

TEST_F(QcCommands, ArgumentsAreDecodedByKeyBeforeAnythingRuns) {
  for (std::string_view name : {"list_qc", "save_qc_material", "add_qc_run", "qc_chart"}) {
    EXPECT_NE(command_table().find(name), nullptr) << name;
  }
  struct Case {
    std::string_view name;
    std::string args;
    std::string_view rejection;
  };
  // The token "t" belongs to no session, yet each answer is about an argument, which shows that
  // decoding comes before the session check. Order shows too: `save_qc_material` with a bad `id`
  // and an empty `input` reports `id`, and `add_qc_run` with the text "12" and no comment reports
  // `value`. Entries ending in ": " pin only the start of the message.
  const Case cases[] = {
      {"list_qc", "{}", "invalid args `token` for command `list_qc`: command list_qc missing required key token"},
      {"qc_chart", R"({"token":"t"})",
       "invalid args `material_id` for command `qc_chart`: command qc_chart missing required key material_id"},
      {"qc_chart", R"({"token":"t","material_id":"nope"})", "invalid args `material_id` for command `qc_chart`: "},
      {"save_qc_material", R"({"token":"t","id":["0190a5b2-0000-7000-8000-000000000001"],"input":{}})",
       "invalid args `id` for command `save_qc_material`: "},
      {"save_qc_material",
       R"({"token":"t","id":null,"input":{"parameter_id":"0190a5b2-0000-7000-8000-000000000001","name":"C",)"
       R"("level":"N","mean":1,"sd":1,"active":true}})",
       "invalid args `input` for command `save_qc_material`: missing field `lot`"},
      {"save_qc_material",
       R"({"token":"t","id":null,"input":{"parameter_id":"0190a5b2-0000-7000-8000-000000000001","name":"C",)"
       R"("level":"N","lot":"","mean":"1","sd":1,"active":true}})",
       "invalid args `input` for command `save_qc_material`: invalid type: string \"1\", expected f64"},
      {"add_qc_run", R"({"token":"t","material_id":"0190a5b2-0000-7000-8000-000000000001","value":"12"})",
       "invalid args `value` for command `add_qc_run`: invalid type: string \"12\", expected f64"},
      {"add_qc_run", R"({"token":"t","material_id":"0190a5b2-0000-7000-8000-000000000001","value":12})",
       "invalid args `comment` for command `add_qc_run`: command add_qc_run missing required key comment"},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    // The rejection is itself a JSON string. Parsing it removes the outer quotes and escapes, so
    // the table can hold the plain text.
    auto text = json::parse(a.json).value().as_string();
    EXPECT_TRUE(text.starts_with(c.rejection)) << c.name << ": " << text;
  }
}

TEST_F(QcCommands, AFailedBootAnswersTheBootError) {
  // A separate state holding an error in place of a working program. The arguments below decode
  // properly but carry no real session, so getting the boot error back shows that it is answered
  // ahead of the sign-in refusal.
  ManagedState failed{log_path_for(dir.path), ApiError::internal("wrong database key or not a Dunmara Veyl database")};
  for (auto [name, args] : {std::pair{"list_qc", R"({"token":"t"})"},
                            std::pair{"qc_chart", R"({"token":"t","material_id":"0190a5b2-0000-7000-8000-000000000001"})"}}) {
    EXPECT_EQ(call(failed, name, args).json,
              R"({"code":"internal","message":"wrong database key or not a Dunmara Veyl database"})")
        << name;
  }
}

TEST_F(QcCommands, ReadingNeedsASessionAndWritingQcWrite) {
  const std::string t = owner();
  const std::string desk = reception(t);
  const auto [parameter, label] = parameter_of_kind(t, "numeric");
  // The answer is the new id as a quoted JSON string; parsing strips the quotes so that it can be
  // placed inside other arguments.
  const std::string id =
      json::parse(value("save_qc_material",
                        "{" + t + R"(,"id":null,"input":)" +
                            material_input(parameter, R"("name":"Control","level":"Normal","lot":"","mean":100,)"
                                                      R"("sd":10,"active":true)") +
                            "}"))
          .value()
          .as_string();
  // `rest` follows the token member directly, so it is either empty or starts with a comma.
  struct Case {
    std::string_view name;
    std::string rest;
    bool needs_write;
  };
  const Case cases[] = {
      {"list_qc", "", false},
      {"qc_chart", R"(,"material_id":")" + id + "\"", false},
      {"save_qc_material",
       R"(,"id":null,"input":)" +
           material_input(parameter, R"("name":"C","level":"N","lot":"","mean":1,"sd":1,"active":true)"),
       true},
      {"add_qc_run", R"(,"material_id":")" + id + R"(","value":100,"comment":"")", true},
  };
  // Each command runs with a made-up token and then as the receptionist, with the same remaining
  // arguments, so only the identity can account for the different answers.
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, R"({"token":"nope")" + c.rest + "}").json,
              R"({"code":"unauthenticated","message":"Please sign in"})")
        << c.name;
    auto as_desk = call(c.name, "{" + desk + c.rest + "}");
    if (c.needs_write) {
      EXPECT_EQ(as_desk.json, R"({"code":"forbidden","message":"You don't have permission to do this"})") << c.name;
    } else {
      EXPECT_TRUE(as_desk.ok) << c.name << ": " << as_desk.json;
    }
  }
  // The refused calls wrote nothing.
  EXPECT_EQ(json::parse(value("list_qc", "{" + t + "}")).value().as_array().size(), 1u);
  EXPECT_NE(value("qc_chart", "{" + t + R"(,"material_id":")" + id + "\"}").find(R"("runs":[],"z":[])"),
            std::string::npos);
  // Comes last because the desk session is needed unlocked in the loop. Its token is still
  // recognised afterwards: the answer is "locked", not "unauthenticated".
  value("lock", "{" + desk + "}");
  EXPECT_EQ(call("list_qc", "{" + desk + "}").json,
            R"({"code":"locked","message":"Screen locked — enter your password"})");
}

TEST_F(QcCommands, AnswersAsTheScreenReceivesThem) {
  const std::string t = owner();
  const auto [parameter, label] = parameter_of_kind(t, "numeric");
  const auto [choice, choice_label] = parameter_of_kind(t, "choice");
  // `id` goes in as raw JSON, so `null` is passed bare and a real id would have to bring its own
  // quotes.
  auto save = [&](std::string_view id, const std::string& param, std::string_view rest) {
    return call("save_qc_material",
                "{" + t + R"(,"id":)" + std::string(id) + R"(,"input":)" + material_input(param, rest) + "}");
  };
  auto created = save("null", parameter, R"("name":"Lyphochek","level":"Normal","lot":"L-7","mean":100,"sd":10,)"
                                         R"("active":true)");
  ASSERT_TRUE(created.ok) << created.json;
  const std::string id = json::parse(created.json).value().as_string();
  // Whole numbers sent as 100 and 10 come back as 100.0 and 10.0, and the label is the "test ·
  // parameter" text that `parameter_of_kind` built.
  EXPECT_EQ(value("list_qc", "{" + t + "}"),
            R"([{"id":")" + id + R"(","version":1,"label":)" + json_string(label) + R"(,"parameter_id":")" +
                parameter + R"(","name":"Lyphochek","level":"Normal","lot":"L-7","mean":100.0,"sd":10.0,)"
                R"("active":true}])");

  struct Refusal {
    std::string_view id;
    std::string parameter;
    std::string rest;
    std::string answer;
  };
  // Each entry spoils one thing in an otherwise acceptable material: a level of only a space, an
  // SD of zero, a parameter that isn't numeric, and a well-formed id that matches no parameter and
  // so gets past decoding.
  const Refusal refusals[] = {
      {"null", parameter, R"("name":"C","level":" ","lot":"","mean":100,"sd":10,"active":true)",
       R"({"code":"validation","message":"Name, level, mean and a positive SD are required"})"},
      {"null", parameter, R"("name":"C","level":"N","lot":"","mean":100,"sd":0,"active":true)",
       R"({"code":"validation","message":"Name, level, mean and a positive SD are required"})"},
      {"null", choice, R"("name":"C","level":"N","lot":"","mean":100,"sd":10,"active":true)",
       R"({"code":"validation","message":"QC needs a number parameter"})"},
      {"null", "0190a5b2-0000-7000-8000-00000000dead",
       R"("name":"C","level":"N","lot":"","mean":100,"sd":10,"active":true)",
       R"({"code":"not_found","message":"parameter not found"})"},
  };
  for (const auto& r : refusals) EXPECT_EQ(save(r.id, r.parameter, r.rest).json, r.answer) << r.rest;

  // With mean 100 and SD 10, a value of 125 lies (125 - 100) / 10 = 2.5 SDs out. That is past 2
  // SDs, so `W1_2s` is reported, but the run is not rejected. The spaces around the comment are
  // gone when the chart is read below.
  EXPECT_EQ(value("add_qc_run", "{" + t + R"(,"material_id":")" + id + R"(","value":125,"comment":" note "})"),
            R"({"violations":["W1_2s"],"rejected":false})");
  EXPECT_EQ(call("add_qc_run", "{" + t + R"(,"material_id":"0190a5b2-0000-7000-8000-00000000dead","value":1,)"
                                         R"("comment":""})")
                .json,
            R"({"code":"not_found","message":"QC material not found"})");
  const std::string chart = value("qc_chart", "{" + t + R"(,"material_id":")" + id + "\"}");
  auto c = json::parse(chart).value();
  const auto& run = c.find("runs")->as_array().at(0);
  EXPECT_EQ(json::to_string(c.find("z")->as_array().at(0)), "2.5");
  EXPECT_TRUE(c.find("observed")->is_null());
  EXPECT_EQ(run.find("comment")->as_string(), "note");
  const std::string listed = value("list_qc", "{" + t + "}");
  // `listed` is an array of one object, so dropping its first and last characters leaves the
  // object itself. The chart must open with exactly that text, up to its `runs` member.
  EXPECT_EQ(chart.substr(0, chart.find(R"(,"runs")")), R"({"material":)" + listed.substr(1, listed.size() - 2));
  // The run is checked in two pieces, up to `at` and from `violations` to the end, so the value of
  // `at` is never compared.
  EXPECT_TRUE(chart.find(R"(,"value":125.0,"at":)") != std::string::npos) << chart;
  EXPECT_TRUE(chart.ends_with(R"(,"violations":["W1_2s"],"rejected":false,"comment":"note"}],"z":[2.5],"observed":null})"))
      << chart;
}

}  // namespace
}  // namespace dv::desktop
