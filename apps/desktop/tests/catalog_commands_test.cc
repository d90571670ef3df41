// The catalogue commands through the program's command table: argument
// decoding by key, the session and permission checks before any file or row
// is touched, the answers as the front end receives them, and the logging of
// Internal errors.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/command_table.h"

namespace dv::desktop {
namespace {

using namespace testing;

// A one-parameter test as the editor sends it.
std::string test_input(std::string_view name, std::string_view id_version = R"("id":null,"version":null)",
                       std::string_view parameter_id = "null") {
  // The texts for id_version and parameter_id go in as they are: the first is two finished members
  // without braces, the second a finished JSON value, so an id must bring its own quotes. The name
  // is not escaped either and must hold no quote or backslash.
  return "{" + std::string(id_version) + R"(,"test":{"code":"","name":")" + std::string(name) +
         R"(","category":"Biochemistry","sample_type":"Serum","method":"","price":25000,"gst_rate_bp":0,)"
         R"("tat_minutes":60,"sort_order":0,"active":true},"parameters":[{"id":)" +
         std::string(parameter_id) +
         R"(,"name":"Urea","code":null,"unit":"mg/dL","result_kind":{"kind":"numeric","decimals":0},)"
         R"("normal_text":"","formula":null,"remarks":"","delta_pct":null,"ranges":[{"age_min_days":0,"low":15,"high":40}]}]})";
}

// The helpers hand out pieces of a JSON object without its braces: sign_in gives the token member,
// path_arg a further member with its comma in front. A test joins them and puts the braces around.
struct CatalogCommands : testing::CommandTest {
  TempDir files;  // where the user keeps files, outside the data folder
  std::string sign_in(std::string_view username, std::string_view password) {
    auto session = json::parse(value("login", R"({"username":")" + std::string(username) + R"(","password":")" +
                                                  std::string(password) + R"("})"))
                       .value();
    return R"("token":")" + session.find("token")->as_string() + R"(")";
  }
  // The owner (an admin) signed in; answers `"token":"…"` for the arguments.
  std::string owner() {
    value("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                   R"("password":"password1","backup_password":"backup pass 1"}})");
    return sign_in("rao", "password1");
  }
  // A technician, whose role lacks catalog_write, signed in.
  std::string technician(const std::string& owner_token) {
    // The null id asks for a new user. The owner's session stays good after the technician signs
    // in, so a test can go on using both tokens side by side.
    value("save_user", "{" + owner_token +
                           R"(,"id":null,"input":{"username":"tech1","display_name":"Tech One",)"
                           R"("roles":["technician"],"active":true,"qualification":"",)"
                           R"("registration_no":"","password":"first pass"}})");
    return sign_in("tech1", "first pass");
  }
  static json::Value parsed(const std::string& text) { return json::parse(text).value(); }
  std::string path_arg(std::string_view key, const fs::path& p) {
    return "," + json_string(key) + ":" + json_string(p.string());
  }
};

TEST_F(CatalogCommands, EveryCommandIsInTheTable) {
  for (std::string_view name : {"list_tests", "save_test", "check_formula", "list_packages", "save_package",
                                "export_tests_csv", "import_tests_csv", "import_tavrosk_catalog", "seed_catalog"}) {
    EXPECT_NE(command_table().find(name), nullptr) << name;
  }
}

TEST_F(CatalogCommands, ArgumentsAreDecodedByKeyBeforeAnythingRuns) {
  struct Case {
    std::string_view name;
    std::string args;
    // Compared as a prefix: an entry that ends in a colon and a space fixes the argument and the
    // command but leaves the wording of the reason open.
    std::string_view rejection;
  };
  // The token "t" belongs to no session, yet the answers speak of arguments, which shows that
  // decoding comes ahead of the session check. When a field inside a record is at fault, the text
  // names the argument `input` first and then the field.
  const Case cases[] = {
      {"list_tests", "{}", "invalid args `token` for command `list_tests`: command list_tests missing required key token"},
      {"save_test", R"({"token":"t"})",
       "invalid args `input` for command `save_test`: command save_test missing required key input"},
      {"save_test", R"({"token":"t","input":{"parameters":[]}})",
       "invalid args `input` for command `save_test`: missing field `test`"},
      {"save_test", R"({"token":"t","input":7})",
       "invalid args `input` for command `save_test`: invalid type: integer `7`, expected struct TestSave"},
      {"check_formula", R"({"token":"t","formula":"1","own_name":"A"})",
       "invalid args `siblings` for command `check_formula`: command check_formula missing required key siblings"},
      {"check_formula", R"({"token":"t","formula":"1","own_name":"A","siblings":"A"})",
       "invalid args `siblings` for command `check_formula`: "},
      {"save_package", R"({"token":"t","id":["x",1],"input":{}})", "invalid args `id` for command `save_package`: "},
      {"save_package", R"({"token":"t","id":null,"input":{"code":"","name":"P","price":1,"gst_rate_bp":-1,)"
                       R"("active":true,"test_ids":[]}})",
       "invalid args `input` for command `save_package`: invalid value: "},
      {"export_tests_csv", R"({"token":"t"})",
       "invalid args `dest` for command `export_tests_csv`: command export_tests_csv missing required key dest"},
      {"import_tests_csv", R"({"token":"t","path":1})", "invalid args `path` for command `import_tests_csv`: "},
      {"import_tavrosk_catalog", R"({"token":"t"})",
       "invalid args `path` for command `import_tavrosk_catalog`: command import_tavrosk_catalog missing required key path"},
      {"seed_catalog", "{}", "invalid args `token` for command `seed_catalog`: command seed_catalog missing required key token"},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    // A refused argument is answered as a bare JSON string, not as an object with code and
    // message, so it is read with as_string.
    auto text = parsed(a.json).as_string();
    EXPECT_TRUE(text.starts_with(c.rejection)) << c.name << ": " << text;
  }
}

TEST_F(CatalogCommands, AFailedBootAnswersTheBootError) {
  ManagedState failed{log_path_for(dir.path), ApiError::internal("wrong database key or not a Dunmara Veyl database")};
  // These arguments have to decode, or their refusal would come first. The token is no session and
  // /nope need not exist, because the boot error is answered before either is looked at.
  for (auto [name, args] : {std::pair{"list_tests", R"({"token":"t"})"}, std::pair{"seed_catalog", R"({"token":"t"})"},
                            std::pair{"import_tests_csv", R"({"token":"t","path":"/nope"})"}}) {
    EXPECT_EQ(call(failed, name, args).json,
              R"({"code":"internal","message":"wrong database key or not a Dunmara Veyl database"})")
        << name;
  }
}

TEST_F(CatalogCommands, TheSessionAndThePermissionComeFirst) {
  const std::string t = owner();
  const std::string tech = technician(t);
  // Nothing creates this file. A command that opened it before checking the permission would
  // answer the technician with a file error instead of "forbidden".
  const fs::path missing = dir.path / "missing.csv";
  const std::string nobody = R"("token":"nope")";
  struct Case {
    std::string_view name;
    std::string rest;   // the arguments after the token
    bool needs_write;   // catalog_write, else any signed-in session
  };
  // The arguments are well formed in each row, so a refusal can only come from the session or the
  // permission. The export needs no catalog_write, although it writes a file.
  const Case cases[] = {
      {"list_tests", "", false},
      {"list_packages", "", false},
      {"check_formula", R"(,"formula":"1","own_name":"A","siblings":[])", false},
      {"export_tests_csv", path_arg("dest", files.path / "out.csv"), false},
      {"save_test", R"(,"input":)" + test_input("Urea"), true},
      {"save_package", R"(,"id":null,"input":{"code":"","name":"P","price":1,"gst_rate_bp":0,"active":true,"test_ids":[]})",
       true},
      {"import_tests_csv", path_arg("path", missing), true},
      {"import_tavrosk_catalog", path_arg("path", missing), true},
      {"seed_catalog", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, "{" + nobody + c.rest + "}").json, R"({"code":"unauthenticated","message":"Please sign in"})")
        << c.name;
    auto as_tech = call(c.name, "{" + tech + c.rest + "}");
    if (c.needs_write) {
      EXPECT_EQ(as_tech.json, R"({"code":"forbidden","message":"You don't have permission to do this"})") << c.name;
    } else {
      EXPECT_TRUE(as_tech.ok) << c.name << ": " << as_tech.json;
    }
  }
  // Nothing was written by the refused calls; the export by the technician wrote its file.
  EXPECT_EQ(value("list_tests", "{" + t + "}"), "[]");
  EXPECT_EQ(read_file(files.path / "out.csv"), "Test Name,Code,Section,Sample,Price,GST %,TAT (min),Parameters\n");
  // A locked screen is refused too.
  value("lock", "{" + tech + "}");
  // The technician got an answer to this same call in the loop above, so the lock is the only
  // difference. A locked session has a code of its own and is not reported as signed out.
  EXPECT_EQ(call("check_formula", "{" + tech + R"(,"formula":"1","own_name":"A","siblings":[]})").json,
            R"({"code":"locked","message":"Screen locked — enter your password"})");
}

TEST_F(CatalogCommands, SeedListAndSaveWithVersions) {
  const std::string t = owner();
  // The answer is the bare count of tests made. Seeding works only on an empty catalogue: the
  // second call is refused and the list still holds 17.
  EXPECT_EQ(value("seed_catalog", "{" + t + "}"), "17");
  EXPECT_EQ(call("seed_catalog", "{" + t + "}").json,
            R"({"code":"validation","message":"The catalogue already has tests"})");
  auto tests = parsed(value("list_tests", "{" + t + "}"));
  ASSERT_EQ(tests.as_array().size(), 17u);
  EXPECT_EQ(tests.as_array()[0].find("code")->as_string(), "FBS");  // Biochemistry first
  auto packages = value("list_packages", "{" + t + "}");
  EXPECT_EQ(parsed(packages).as_array().size(), 3u);
  // Prices are whole numbers of hundredths, so 99900 is 999.00. The match is on text, which also
  // fixes the order of the members.
  EXPECT_TRUE(packages.find(R"("code":"DIABETES","name":"Diabetes Care","price":99900,"gst_rate_bp":0,"active":true,)") !=
              std::string::npos)
      << packages;

  // A new test, then an edit that keeps its parameter, then a stale edit.
  auto id = parsed(value("save_test", "{" + t + R"(,"input":)" + test_input(" Blood Urea ") + "}")).as_string();
  // Reads the list anew on each call, so the record before an edit can be compared with the one
  // after it. It returns a copy, which outlives the parsed list.
  auto stored = [&] {
    const json::Value list = parsed(value("list_tests", "{" + t + "}"));
    for (const auto& test : list.as_array()) {
      if (test.find("id")->as_string() == id) return test;
    }
    // ASSERT can't be used in a lambda that returns a value, so the failure is recorded and a null
    // value is handed back.
    ADD_FAILURE() << "test not listed";
    return json::Value();
  };
  auto first = stored();
  EXPECT_EQ(first.find("name")->as_string(), "Blood Urea");
  // The editor sent an empty code, so one was made from the initials of the name: Blood Urea gives
  // BU.
  EXPECT_EQ(first.find("code")->as_string(), "BU");
  // to_string keeps the quotes around the id, as test_input needs them. The test's own id was read
  // with as_string and gets its quotes by hand in v1.
  const std::string parameter_id = json::to_string(*first.find("parameters")->as_array()[0].find("id"));
  const std::string v1 = R"("id":")" + id + R"(","version":1)";
  EXPECT_EQ(value("save_test", "{" + t + R"(,"input":)" + test_input("Urea (serum)", v1, parameter_id) + "}"),
            json_string(id));
  auto second = stored();
  EXPECT_EQ(second.find("version")->as_uint(), 2u);
  EXPECT_EQ(json::to_string(*second.find("parameters")->as_array()[0].find("id")), parameter_id);
  // v1 still names version 1, but the edit above moved the record to 2. The name is acceptable, so
  // the version is the only ground for refusal.
  EXPECT_EQ(call("save_test", "{" + t + R"(,"input":)" + test_input("Urea again", v1, parameter_id) + "}").json,
            R"({"code":"conflict","message":"record was changed by someone else; reload and try again"})");

  // Three spaces trim to no name at all. The raw string is delimited with x because the message
  // has a closing bracket followed by a quote, which would end a plain one early.
  EXPECT_EQ(call("save_test", "{" + t + R"(,"input":)" + test_input("   ") + "}").json,
            R"x({"code":"validation","message":"Test name is required (max 120 characters)"})x");
  // The initials give CBC, a code the seeded catalogue already has, so a derived code can clash
  // just as a typed one can.
  EXPECT_EQ(call("save_test", "{" + t + R"(,"input":)" + test_input("Creatinine Blood Count") + "}").json,
            R"({"code":"validation","message":"This code or number is already in use"})");
}

TEST_F(CatalogCommands, FormulaCheckAnswers) {
  const std::string t = owner();
  struct Case {
    std::string args;
    std::string reply;
  };
  // A formula that fails is still a successful command, with the verdict in `ok`. Names match
  // without regard to case and come back as the sibling spells them, so {hb} gives Hb. AGE_DAYS
  // stands without braces and is not listed in `uses`. In {Y} + {X} both names are unknown and the
  // message tells X, though Y is written first.
  const Case cases[] = {
      {R"("formula":"{hb} / 2","own_name":"MCH","siblings":["Hb","MCH"])",
       R"({"ok":true,"message":"Valid · uses Hb","uses":["Hb"]})"},
      {R"("formula":"AGE_DAYS / 365","own_name":"Age","siblings":[])", R"({"ok":true,"message":"Valid","uses":[]})"},
      {R"("formula":"{mch} * 2","own_name":"Mch","siblings":[])",
       R"({"ok":false,"message":"{Mch} can't use itself","uses":[]})"},
      {R"("formula":"{Y} + {X}","own_name":"A","siblings":["A"])",
       R"({"ok":false,"message":"Unknown parameter {X} — use names from this test","uses":[]})"},
      {R"("formula":"   ","own_name":"A","siblings":["A"])", R"({"ok":false,"message":"formula is empty","uses":[]})"},
      {R"("formula":"1 +","own_name":"A","siblings":["A"])",
       R"({"ok":false,"message":"unexpected end of formula","uses":[]})"},
      // A formula nested too deeply for the parser is refused, not a crash.
      {R"("formula":")" + std::string(100000, '(') + R"(","own_name":"A","siblings":["A"])",
       R"({"ok":false,"message":"formula is too deeply nested","uses":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(value("check_formula", "{" + t + "," + c.args + "}"), c.reply) << c.args;
}

TEST_F(CatalogCommands, PackagesNameKnownTestsOnce) {
  const std::string t = owner();
  value("seed_catalog", "{" + t + "}");
  auto tests = parsed(value("list_tests", "{" + t + "}")).as_array();
  const std::string a = json::to_string(*tests[0].find("id"));
  const std::string b = json::to_string(*tests[1].find("id"));
  // The id is null for a new package, or a pair of id and version for an edit. The code is sent as
  // " sugar2 " and comes back from the list trimmed and in capitals.
  auto package = [&](const std::string& members, const std::string& id = "null") {
    return "{" + t + R"(,"id":)" + id + R"(,"input":{"code":" sugar2 ","name":"Sugar Pair","price":15000,)"
                                        R"("gst_rate_bp":0,"active":true,"test_ids":[)" +
           members + "]}}";
  };
  auto id = parsed(value("save_package", package(a + "," + b))).as_string();
  EXPECT_NE(value("list_packages", "{" + t + "}").find(R"("code":"SUGAR2","name":"Sugar Pair")"), std::string::npos);
  // Version 1 is current here, so the edit passes and the version moves on. The identical call
  // after it then names an old one.
  EXPECT_EQ(value("save_package", package(b + "," + a, R"([")" + id + R"(",1])")), json_string(id));
  EXPECT_EQ(call("save_package", package(b + "," + a, R"([")" + id + R"(",1])")).json,
            R"({"code":"conflict","message":"record was changed by someone else; reload and try again"})");
  EXPECT_EQ(call("save_package", package(a + "," + a)).json,
            R"({"code":"validation","message":"A test is listed twice in this package"})");
  // A freshly made id is well formed, so it passes decoding and fails only when the test is looked
  // up.
  EXPECT_EQ(call("save_package", package(json_string(new_uuid_v7().to_string()))).json,
            R"({"code":"not_found","message":"test not found"})");
}

TEST_F(CatalogCommands, CsvExportAndImportThroughFiles) {
  const std::string t = owner();
  value("seed_catalog", "{" + t + "}");
  const fs::path csv = files.path / "tests.csv";
  EXPECT_EQ(value("export_tests_csv", "{" + t + path_arg("dest", csv) + "}"), "null");
  const std::string exported = read_file(csv);
  EXPECT_TRUE(exported.starts_with("Test Name,Code,Section,Sample,Price,GST %,TAT (min),Parameters\n"
                                   "Glucose Fasting,FBS,Biochemistry,Fluoride Plasma,80.00,0,30,Glucose Fasting\n"))
      << exported;
  // Reading back what was written changes every test and creates none.
  EXPECT_EQ(value("import_tests_csv", "{" + t + path_arg("path", csv) + "}"), "[0,17]");

  // The quotes keep the comma inside the name. The first line is skipped whatever it says, the
  // section is empty, and the last column, Parameters, is left out altogether.
  write_file(csv, "header\n\"Vitamin D, total\",VITD,,Serum,1500,18,1440\n");
  // The pair counts the tests created and the tests changed. No test had the code VITD, so it is 1
  // and 0.
  EXPECT_EQ(value("import_tests_csv", "{" + t + path_arg("path", csv) + "}"), "[1,0]");
  EXPECT_NE(value("list_tests", "{" + t + "}").find(R"("code":"VITD","name":"Vitamin D, total")"), std::string::npos);

  struct Case {
    std::string content;
    std::string answer;
  };
  // The heading counts as row 1, so the first data row is row 2. The price 12.345 has a third
  // decimal, finer than the hundredths a price is kept in, and the byte 0xff never occurs in
  // UTF-8.
  const Case cases[] = {
      {"h\nA,,,,12.345\n", R"({"code":"validation","message":"row 2: bad price"})"},
      {"h\n\"A,,,,1\n", R"({"code":"validation","message":"row 2: unterminated quote"})"},
      {"h\n\xff\n", R"({"code":"validation","message":"File is not text"})"},
  };
  for (const auto& c : cases) {
    write_file(csv, c.content);
    EXPECT_EQ(call("import_tests_csv", "{" + t + path_arg("path", csv) + "}").json, c.answer) << c.content;
  }
  EXPECT_EQ(call("import_tests_csv", "{" + t + path_arg("path", dir.path) + "}").json,
            R"({"code":"validation","message":"Could not read file: not a regular file"})");
  // The export does not make a missing folder. The expected text is built with api_error_to_json,
  // since the folder's path is not known beforehand and must be escaped in the same way.
  EXPECT_EQ(call("export_tests_csv", "{" + t + path_arg("dest", files.path / "no-folder" / "x.csv") + "}").json,
            api_error_to_json(ApiError::validation("Could not save: the folder " +
                                                   (files.path / "no-folder").string() + " does not exist")));
}

TEST_F(CatalogCommands, TavroskImportThroughAFile) {
  const std::string t = owner();
  value("seed_catalog", "{" + t + "}");
  const fs::path list = dir.path / "tests.json";
  write_file(list, R"(["complete blood count", {"name":"Serum Iron","price":450,"gstRate":5,"tatMinutes":90.7,)"
                   R"("parameters":[{"name":"Iron","unit":"ug/dL","normalMin":60,"normalMax":170}]}])");
  EXPECT_EQ(value("import_tavrosk_catalog", "{" + t + path_arg("path", list) + "}"),
            R"({"created":1,"skipped":["complete blood count"]})");
  auto listed = value("list_tests", "{" + t + "}");
  // Units are converted on the way in: 450 becomes 45000 hundredths, 5 per cent becomes 500 basis
  // points, and 90.7 minutes loses its fraction and becomes 90. The sort order 17 is the number of
  // tests there before, and the code SI comes from the initials.
  EXPECT_NE(listed.find(R"("code":"SI","name":"Serum Iron","category":"","sample_type":"","method":"",)"
                        R"("price":45000,"gst_rate_bp":500,"tat_minutes":90,"sort_order":17,)"),
            std::string::npos)
      << listed;

  // A list wrapped in an object is refused, since the file must hold the array itself.
  write_file(list, R"({"tests":[]})");
  EXPECT_EQ(call("import_tavrosk_catalog", "{" + t + path_arg("path", list) + "}").json,
            R"x({"code":"validation","message":"This isn't a Tavrosk lab test list (.json)"})x");
}

TEST_F(CatalogCommands, AnUnreadableCatalogueIsAnInternalErrorAndLogged) {
  const std::string t = owner();
  value("seed_catalog", "{" + t + "}");
  {
    // The guard holds the database, so it lives in a block of its own and is gone before
    // list_tests needs the database.
    auto g = storage::lock_database(app->db).value();
    // Writes the row directly, past save_test, with a kind that can't be decoded when it is read
    // back. An UPDATE that matches no row succeeds too, but then the failure expected below would
    // not come.
    ASSERT_TRUE(g.conn().exec(R"(UPDATE test_parameters SET result_kind = '{"kind":"graph"}' WHERE name = 'ESR')"));
  }
  auto a = call("list_tests", "{" + t + "}");
  EXPECT_FALSE(a.ok);
  auto error = parsed(a.json);
  EXPECT_EQ(error.find("code")->as_string(), "internal");
  const std::string message = error.find("message")->as_string();
  EXPECT_TRUE(message.starts_with("database: ")) << message;
  // One unreadable parameter has failed the whole list. The log holds this single line and nothing
  // from the setup and seeding before it: the command, the word Internal, then the message as it
  // was answered.
  EXPECT_EQ(log_texts(log_path_for(dir.path)), std::vector<std::string>{"list_tests: Internal " + message});
}

}  // namespace
}  // namespace dv::desktop
