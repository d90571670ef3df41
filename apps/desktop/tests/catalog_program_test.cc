// The test catalogue end to end: the built program started headless and
// driven over its bridge as the front end drives it.
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

struct CatalogProgram : ::testing::Test {
  TempDir root;

  static json::Value parsed(const std::string& body) { return json::parse(body).value(); }
  static std::string quoted(std::string_view text) {
    json::Writer w;
    w.string(text);
    return w.take();
  }
  static const json::Value* find_test(const json::Value& list, std::string_view code) {
    for (const auto& t : list.as_array()) {
      if (t.find("code")->as_string() == code) return &t;
    }
    return nullptr;
  }
};

TEST_F(CatalogProgram, SeedEditAndMoveTheCatalogueThroughCsv) {
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  ASSERT_EQ(program.call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                                  R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                .status,
            200);
  auto login = program.call("login", R"({"username":"rao","password":"owner pass 1"})");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string t = R"({"token":)" + quoted(parsed(login.body).find("token")->as_string());

  // The starter catalogue.
  EXPECT_EQ(program.call("list_tests", t + "}").body, "[]");
  EXPECT_EQ(program.call("seed_catalog", t + "}").body, "17");
  auto listed = program.call("list_tests", t + "}");
  ASSERT_EQ(listed.status, 200);
  auto tests = parsed(listed.body);
  ASSERT_EQ(tests.as_array().size(), 17u);
  EXPECT_EQ(parsed(program.call("list_packages", t + "}").body).as_array().size(), 3u);

  // Edit the blood count: the stored record comes back as the editor sends it,
  // with its name changed to one a spreadsheet would mistake for a formula.
  const json::Value* cbc = find_test(tests, "CBC");
  ASSERT_NE(cbc, nullptr);
  const std::string id = cbc->find("id")->as_string();
  json::Writer w;
  w.begin_object();
  w.key("id").string(id);
  w.key("version").value(cbc->find("version")->as_uint());
  w.key("test").begin_object();
  w.key("code").string("CBC");
  w.key("name").string("=Blood count, \"full\"\nwith smear");
  for (std::string_view key : {"category", "sample_type", "method"}) w.key(key).string(cbc->find(key)->as_string());
  for (std::string_view key : {"price", "gst_rate_bp", "tat_minutes", "sort_order"}) {
    w.key(key).value(cbc->find(key)->as_uint());
  }
  w.key("active").boolean(true);
  w.end_object();
  w.key("parameters").value(*cbc->find("parameters"));
  w.end_object();
  const std::string edit = t + R"(,"input":)" + w.take() + "}";
  auto saved = program.call("save_test", edit);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, quoted(id));
  // The same edit again names a version that is no longer current.
  EXPECT_EQ(program.call("save_test", edit).body,
            R"({"code":"conflict","message":"record was changed by someone else; reload and try again"})");
  auto after = parsed(program.call("list_tests", t + "}").body);
  const json::Value* edited = find_test(after, "CBC");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->find("version")->as_uint(), 2u);
  EXPECT_EQ(json::to_string(*edited->find("parameters")), json::to_string(*cbc->find("parameters")));

  // A formula as the editor checks it while the user types.
  EXPECT_EQ(program.call("check_formula", t + R"(,"formula":"{PCV} * 10 / {RBC Count","own_name":"MCV",)"
                                              R"("siblings":["PCV","RBC Count","MCV"]})")
                .body,
            R"({"ok":false,"message":"missing '}'","uses":[]})");

  // Out to a CSV file and back in: every test is found again and updated,
  // none created, and the catalogue reads the same as before.
  const fs::path csv = root.path / "tests.csv";
  const std::string dest = R"(,"dest":)" + quoted(csv.string()) + "}";
  EXPECT_EQ(program.call("export_tests_csv", t + dest).body, "null");
  const std::string text = read_file(csv);
  EXPECT_NE(text.find("\"'=Blood count, \"\"full\"\"\nwith smear\",CBC,Haematology,EDTA Blood,350.00,0,60,"),
            std::string::npos)
      << text;
  auto imported = program.call("import_tests_csv", t + R"(,"path":)" + quoted(csv.string()) + "}");
  EXPECT_EQ(imported.body, "[0,17]");
  auto round = parsed(program.call("list_tests", t + "}").body);
  ASSERT_EQ(round.as_array().size(), 17u);
  for (std::size_t i = 0; i < 17; ++i) {
    const auto& before = after.as_array()[i];
    const auto& now = round.as_array()[i];
    for (std::string_view key : {"id", "code", "name", "category", "sample_type"}) {
      EXPECT_EQ(now.find(key)->as_string(), before.find(key)->as_string()) << key;
    }
    EXPECT_EQ(now.find("version")->as_uint(), before.find("version")->as_uint() + 1);
  }

  // The sibling product's test list: a name already in the catalogue is skipped.
  const auto list = csv.parent_path() / "tavrosk-tests.json";
  std::ofstream(list) << R"(["lipid profile", {"name":"Serum Iron","price":450,"gstRate":5,)"
                         R"("parameters":[{"name":"Iron","unit":"ug/dL","normalMin":60,"normalMax":170}]}])";
  EXPECT_EQ(program.call("import_tavrosk_catalog", t + R"(,"path":)" + quoted(list.string()) + "}").body,
            R"({"created":1,"skipped":["lipid profile"]})");
  EXPECT_EQ(parsed(program.call("list_tests", t + "}").body).as_array().size(), 18u);
  program.terminate();
}

}  // namespace
}  // namespace dv::desktop
