// Quality control end to end: the built program started headless and driven
// over its bridge as the screen drives it. Every run case records its runs on
// a fresh material with target mean 100 and SD 10.
#include <vector>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Each test boots its own built program on a temporary folder, because googletest builds a new
// fixture for every test. SetUp sets up the lab, signs the owner in, seeds the catalogue and
// remembers one numeric and one choice parameter. The tests then create materials through save,
// feed them values through run and read them back through chart. Replies are compared mostly as
// raw text, so key order and spacing count. Since root is declared before program, the folder
// outlives the process that uses it.
struct QcProgram : ::testing::Test {
  TempDir root;
  Program program{root.path};
  std::string t;  // `{"token":"…"` without the closing brace
  std::string numeric_parameter;
  std::string choice_parameter;
  int materials = 0;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(program.await_url());
    ASSERT_EQ(program.call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                                    R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    auto login = program.call("login", R"({"username":"rao","password":"owner pass 1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    // The closing brace is left off so that each call can append its own members after the token
    // and then close the object.
    t = R"({"token":)" + quoted(parsed(login.body).find("token")->as_string());
    // Seeding has to come before list_tests, whose parameters supply the two ids that every
    // material here is built on.
    ASSERT_EQ(program.call("seed_catalog", t + "}").body, "17");
    const json::Value tests = parsed(program.call("list_tests", t + "}").body);
    for (const auto& test : tests.as_array()) {
      for (const auto& p : test.find("parameters")->as_array()) {
        const std::string kind = p.find("result_kind")->find("kind")->as_string();
        // The empty() checks keep the first parameter of each kind; later ones are passed over.
        if (kind == "numeric" && numeric_parameter.empty()) numeric_parameter = p.find("id")->as_string();
        if (kind == "choice" && choice_parameter.empty()) choice_parameter = p.find("id")->as_string();
      }
    }
    ASSERT_FALSE(numeric_parameter.empty());
    ASSERT_FALSE(choice_parameter.empty());
  }

  // Returns by value, so a pointer from find() on the result dies with the full expression unless
  // the caller keeps the value in a variable first.
  static json::Value parsed(const std::string& body) { return json::parse(body).value(); }
  static std::string quoted(std::string_view text) {
    json::Writer w;
    w.string(text);
    return w.take();
  }
  static std::string input(const std::string& parameter, std::string_view level, std::string_view mean,
                           std::string_view sd) {
    // The mean and SD are spliced in as bare JSON numbers, while the level is escaped as a string.
    // A caller therefore passes "100", not a quoted number.
    return R"({"parameter_id":")" + parameter + R"(","name":"Lyphochek","level":)" + quoted(level) +
           R"(,"lot":"","mean":)" + std::string(mean) + R"(,"sd":)" + std::string(sd) + R"(,"active":true})";
  }
  // The id is raw JSON: null creates a material, and an array of id and version edits one. The
  // body comes back for refusals too, so the same helper serves both outcomes.
  std::string save(std::string_view id, const std::string& material_input) {
    return program.call("save_qc_material", t + R"(,"id":)" + std::string(id) + R"(,"input":)" + material_input + "}")
        .body;
  }
  // A fresh material of mean 100 and SD 10; its id.
  std::string fresh_material() {
    // The counter gives each material its own level: Level 1, Level 2 and so on.
    auto body = save("null", input(numeric_parameter, "Level " + std::to_string(++materials), "100", "10"));
    return parsed(body).as_string();
  }
  std::string run(const std::string& material, double value, std::string_view comment = "") {
    json::Writer w;
    w.number(value);
    return program.call("add_qc_run", t + R"(,"material_id":")" + material + R"(","value":)" + w.take() +
                                          R"(,"comment":)" + quoted(comment) + "}")
        .body;
  }
  json::Value chart(const std::string& material) {
    return parsed(program.call("qc_chart", t + R"(,"material_id":")" + material + "\"}").body);
  }
};

TEST_F(QcProgram, RunsAreJudgedByTheWestgardRules) {
  struct Case {
    std::vector<double> earlier;
    double value;
    std::string answer;
  };
  // With mean 100 and SD 10 the limits are exclusive: 120 is exactly 2 SD and passes, 130 is
  // exactly 3 SD and only warns, 131 is 3.1 SD and rejects. 78 then 125 lie at -2.2 and +2.5 SD,
  // so they break WR_4s in either order. The last two cases differ only in the third run: 100 sits
  // on the mean and breaks the row of ten on one side.
  const Case cases[] = {
      {{}, 125, R"({"violations":["W1_2s"],"rejected":false})"},
      {{}, 131, R"({"violations":["W1_3s"],"rejected":true})"},
      {{}, 130, R"({"violations":["W1_2s"],"rejected":false})"},
      {{}, 120, R"({"violations":[],"rejected":false})"},
      {{125}, 122, R"({"violations":["W1_2s","W2_2s"],"rejected":true})"},
      {{78}, 125, R"({"violations":["W1_2s","WR_4s"],"rejected":true})"},
      {{122}, 75, R"({"violations":["W1_2s","WR_4s"],"rejected":true})"},
      {{112, 115, 111}, 113, R"({"violations":["W4_1s"],"rejected":true})"},
      {{101, 109, 105, 102, 108, 103, 104, 107, 106}, 101, R"({"violations":["W10x"],"rejected":true})"},
      {{101, 109, 100, 102, 108, 103, 104, 107, 106}, 101, R"({"violations":[],"rejected":false})"},
  };
  for (const auto& c : cases) {
    const std::string m = fresh_material();
    // The earlier runs are stored in list order and their answers ignored; only the last run is
    // judged by the test.
    for (double v : c.earlier) run(m, v);
    EXPECT_EQ(run(m, c.value), c.answer) << c.value << " after " << c.earlier.size() << " runs";
  }
}

TEST_F(QcProgram, EditsCommentsAndRefusals) {
  // After the mean is edited the next run is judged against it.
  const std::string m = fresh_material();
  // A new material has version 1. This edit uses that version up, which is what makes the last
  // refusal below a conflict.
  EXPECT_EQ(save(R"([")" + m + R"(",1])", input(numeric_parameter, "Level 1", "125", "10")), quoted(m));
  // Against the new mean 126 is 0.1 SD; against the old mean of 100 it would be 2.6 SD and break
  // W1_2s. The note is sent with spaces around it and read back trimmed.
  EXPECT_EQ(run(m, 126, " note "), R"({"violations":[],"rejected":false})");
  EXPECT_EQ(chart(m).find("runs")->as_array().at(0).find("comment")->as_string(), "note");

  struct Refusal {
    std::string id;
    std::string input;
    std::string answer;
  };
  // A level of blanks counts as missing, and an SD of 0 is not positive.
  const Refusal refusals[] = {
      {"null", input(numeric_parameter, "  ", "100", "10"),
       R"({"code":"validation","message":"Name, level, mean and a positive SD are required"})"},
      {"null", input(numeric_parameter, "Normal", "100", "0"),
       R"({"code":"validation","message":"Name, level, mean and a positive SD are required"})"},
      {"null", input(choice_parameter, "Normal", "100", "10"),
       R"({"code":"validation","message":"QC needs a number parameter"})"},
      {R"([")" + m + R"(",1])", input(numeric_parameter, "Normal", "100", "10"),
       R"({"code":"conflict","message":"record was changed by someone else; reload and try again"})"},
  };
  for (const auto& r : refusals) EXPECT_EQ(save(r.id, r.input), r.answer) << r.input;
  EXPECT_EQ(run("0190a5b2-0000-7000-8000-00000000dead", 100),
            R"({"code":"not_found","message":"QC material not found"})");
  // Only the first material is listed, so the refused creations stored nothing.
  EXPECT_EQ(parsed(program.call("list_qc", t + "}").body).as_array().size(), 1u);
}

TEST_F(QcProgram, TheChart) {
  const std::string none = fresh_material();
  auto empty = chart(none);
  EXPECT_EQ(json::to_string(*empty.find("runs")), "[]");
  EXPECT_EQ(json::to_string(*empty.find("z")), "[]");
  EXPECT_TRUE(empty.find("observed")->is_null());

  const std::string two = fresh_material();
  run(two, 98);
  run(two, 102);
  // The observed SD divides by n - 1: the squared deviations 4 and 4 sum to 8, and the root of 8 /
  // 1 is 2.828. Dividing by n would give 2.0.
  EXPECT_EQ(json::to_string(*chart(two).find("observed")), "[100.0,2.8284271247461903]");

  const std::string low = fresh_material();
  run(low, 85);
  // The z value uses the target mean and SD, not the observed ones: (85 - 100) / 10 = -1.5.
  EXPECT_EQ(json::to_string(*chart(low).find("z")), "[-1.5]");

  const std::string many = fresh_material();
  for (int i = 1; i <= 75; ++i) run(many, 100 + i * 0.1);
  auto c = chart(many);
  const auto& runs = c.find("runs")->as_array();
  // Of 75 runs the chart keeps the newest 60, oldest first. Index 0 is therefore run 16 with
  // 101.6, and index 59 is run 75 with 107.5.
  ASSERT_EQ(runs.size(), 60u);
  ASSERT_EQ(c.find("z")->as_array().size(), 60u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_DOUBLE_EQ(runs[i].find("value")->as_number(), 100 + static_cast<double>(i + 16) * 0.1) << i;
  }
}

}  // namespace
}  // namespace dv::desktop
