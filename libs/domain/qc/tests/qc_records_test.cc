// The QC records' JSON: the form's input as the command decodes it, the field
// checks, and the stored violations text read back whatever it holds.
#include "dv/domain/qc/qc_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "dv/core/json/reader.h"

namespace dv::qc {
namespace {

constexpr std::string_view kParameter = "0190a5b2-0000-7000-8000-000000000001";

// Wraps the members in an object that already carries a valid parameter_id, so a case spells out
// only the other keys. A comma is written before the members, so they must not be empty.
std::string input(std::string_view members) {
  return R"({"parameter_id":")" + std::string(kParameter) + R"(",)" + std::string(members) + "}";
}

TEST(QcMaterialInputJson, SevenRequiredKeys) {
  auto ok = json::from_text<QcMaterialInput>(
      input(R"("name":" Lyphochek ","level":"Normal","lot":"","mean":100,"sd":2.5,"active":false,"extra":1)"));
  // The unlisted key extra is passed over, and an empty lot counts as present.
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->name, " Lyphochek ");  // kept as received
  EXPECT_EQ(ok->mean, 100);            // an integer is a number
  EXPECT_EQ(ok->sd, 2.5);
  EXPECT_FALSE(ok->active);

  struct Bad {
    std::string text;
    std::string message;
  };
  // Each text breaks one rule: lot left out, name given twice, mean sent as a string, parameter_id
  // not a UUID. The last is spelled in full because input() would add a valid id of its own.
  const Bad bad[] = {
      {input(R"("name":"A","level":"N","mean":1,"sd":1,"active":true)"), "missing field `lot`"},
      {input(R"("name":"A","name":"B","level":"N","lot":"","mean":1,"sd":1,"active":true)"),
       "duplicate field `name`"},
      {input(R"("name":"A","level":"N","lot":"","mean":"1","sd":1,"active":true)"), "invalid type"},
      {R"({"parameter_id":"x","name":"A","level":"N","lot":"","mean":1,"sd":1,"active":true})", "invalid value"},
  };
  for (const auto& b : bad) {
    auto r = json::from_text<QcMaterialInput>(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().display().find(b.message), std::string::npos) << r.error().display();
  }
}

TEST(QcMaterialInputCheck, NameLevelMeanAndAPositiveSd) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name, level;
    double mean, sd;
    bool ok;
  };
  // A negative mean is accepted, and so is an sd as small as 1e-9, while 0 is refused. The level
  // made of an ideographic space and a tab must trim to nothing, so trimming has to know more than
  // ASCII blanks.
  const Case cases[] = {
      {"Control", "Normal", 100, 10, true},      {"Control", "Normal", -5, 1e-9, true},
      {"  ", "Normal", 100, 10, false},          {"Control", "\u3000\t", 100, 10, false},
      {"Control", "Normal", 100, 0, false},      {"Control", "Normal", 100, -1, false},
      {"Control", "Normal", 100, inf, false},    {"Control", "Normal", 100, nan, false},
      {"Control", "Normal", inf, 10, false},     {"Control", "Normal", nan, 10, false},
  };
  for (const auto& c : cases) {
    // The lot is blank in every case, so the accepted ones also show that it is not checked.
    QcMaterialInput in{Uuid::parse(kParameter).value(), c.name, c.level, "  ", c.mean, c.sd, true};
    auto r = check_material_input(in);
    EXPECT_EQ(r.has_value(), c.ok) << c.name << "/" << c.level << "/" << c.mean << "/" << c.sd;
    if (!r) {
      EXPECT_EQ(r.error().message, "Name, level, mean and a positive SD are required");
    }
  }
}

TEST(QcViolations, WrittenCompactAndReadBackSafely) {
  const WestgardRule broken[] = {WestgardRule::W1_2s, WestgardRule::WR_4s};
  EXPECT_EQ(violations_text(broken), R"(["W1_2s","WR_4s"])");
  // No broken rules still give a JSON array, not an empty text.
  EXPECT_EQ(violations_text({}), "[]");
  EXPECT_EQ(read_violations(R"(["W1_3s","W10x"])"), (std::vector<std::string>{"W1_3s", "W10x"}));
  // Some of these are not complete JSON, others are JSON of another shape. The array holding a 3
  // shows that one wrong element costs the valid name beside it too.
  for (std::string_view junk : {"", "null", "{}", R"(["W1_2s",3])", "[", R"("W1_2s")"}) {
    EXPECT_TRUE(read_violations(junk).empty()) << junk;
  }
}

TEST(QcChartJson, KeysInOrderAndNonFiniteAsNull) {
  QcChart c;
  c.material = {Uuid::parse(kParameter).value(), 3, "Glucose · Glucose", Uuid::parse(kParameter).value(),
                "Control", "Normal", "", 100, 10, true};
  c.runs.push_back({Uuid::parse(kParameter).value(), 85, 1700000000000, {"W1_2s"}, false, "ok"});
  // The second entry has no run to match; it is there to show infinity written as null, since JSON
  // has no such number.
  c.z = {-1.5, std::numeric_limits<double>::infinity()};
  json::Writer w;
  write_json(w, c);
  // Whole doubles keep a decimal point (100.0) while integers such as version do not, and an unset
  // observed is written as null instead of being left out.
  EXPECT_EQ(w.take(),
            R"({"material":{"id":"0190a5b2-0000-7000-8000-000000000001","version":3,"label":"Glucose · Glucose",)"
            R"("parameter_id":"0190a5b2-0000-7000-8000-000000000001","name":"Control","level":"Normal","lot":"",)"
            R"("mean":100.0,"sd":10.0,"active":true},"runs":[{"id":"0190a5b2-0000-7000-8000-000000000001",)"
            R"("value":85.0,"at":1700000000000,"violations":["W1_2s"],"rejected":false,"comment":"ok"}],)"
            R"("z":[-1.5,null],"observed":null})");
}

}  // namespace
}  // namespace dv::qc
