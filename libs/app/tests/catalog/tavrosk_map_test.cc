/*
 * Checks the two steps that need no database: reading a Tavrosk list from JSON into plain structs,
 * and mapping one of its parameters to the catalogue's own form. Reading is strict about types but
 * fills in defaults for what is left out. Mapping cleans the texts, decides between text and
 * numeric results, works out the decimals and builds the reference bands with ages in days.
 */
#include <gtest/gtest.h>

#include "dv/app/catalog/tavrosk_list.h"

namespace dv::catalog {
namespace {

TEST(TavroskList, AnythingButATestListIsRefused) {
  // One bad entry refuses the whole list. Numbers in quotes, a repeated key, a byte order mark and
  // a ninth array element all count as bad. Null is refused for names, units and parameter lists,
  // though prices, rates and formulas accept it.
  const char* refused[] = {
      "",
      "   ",
      R"({"tests":["CBC"]})",
      "[] []",
      "\xEF\xBB\xBF[]",
      "[42]",
      "[true]",
      "[null]",
      R"([{"name":"A","price":"350"}])",
      R"([{"name":"A","price":true}])",
      R"([{"name":null}])",
      R"([{"name":"A","parameters":null}])",
      R"([{"name":"A","name":"B"}])",
      R"([["A",1,2,3,"","","",[],"surplus"]])",
      R"([{"name":"A","parameters":[{"ranges":[{"sex":1}]}]}])",
      R"([{"name":"A","parameters":[{"unit":null}]}])",
  };
  for (const char* text : refused) EXPECT_FALSE(read_tavrosk_list(text)) << text;
}

TEST(TavroskList, DefaultsNullsArraysAndUnknownKeys) {
  // A test or band may also be an array, read by position: name, price, GST, minutes for a test;
  // sex, ages from and to, lower limit for a band. Elements left off the end keep their defaults,
  // as a null price does. Unknown keys are passed over, including a formula or code on the test
  // itself.
  auto list = read_tavrosk_list(R"( [
      "CBC",
      {"name":"Urea","price":null,"gstRate":null,"formula":"ignored here","code":"UR","extra":{"a":[1]}},
      ["Creatinine", 250, 0, 60],
      {"name":"Lipid","parameters":[{"name":"HDL","normalMin":40,"formula":null,"remarks":null,
                                     "ranges":[["female",18,null,50]]}]}
  ] )");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0], TvTest{.name = "CBC"});
  EXPECT_EQ((*list)[1], TvTest{.name = "Urea"});
  TvTest creatinine{.name = "Creatinine", .price = 250, .gst_rate = 0, .tat_minutes = 60};
  EXPECT_EQ((*list)[2], creatinine);
  ASSERT_EQ((*list)[3].parameters.size(), 1u);
  const TvParam& hdl = (*list)[3].parameters[0];
  EXPECT_EQ(hdl.normal_min, 40);
  EXPECT_EQ(hdl.formula, std::nullopt);
  EXPECT_EQ(hdl.ranges, (std::vector<TvRange>{{.sex = "female", .age_min_years = 18, .normal_min = 50}}));
}

TEST(TavroskMapping, TruncateCharsTrimsThenCutsCharacters) {
  EXPECT_EQ(truncate_chars("  Haemoglobin  ", 80), "Haemoglobin");
  EXPECT_EQ(truncate_chars("ab cd", 3), "ab ");  // no second trim
  // The limit counts characters, not bytes: Mü is two characters but three bytes in UTF-8.
  EXPECT_EQ(truncate_chars("Müller", 2), "Mü");
  EXPECT_EQ(truncate_chars("≥≥≥", 2), "≥≥");
  EXPECT_EQ(truncate_chars("", 5), "");
}

TEST(TavroskMapping, DecimalsOfValuesAndRuns) {
  // A value has lost its trailing zeros, so 4.0 counts as 0 decimals, while the written run 4.00
  // still shows 2. A run needs digits on both sides of the point to count at all.
  EXPECT_EQ(decimals_of_value(13.5), 1u);
  EXPECT_EQ(decimals_of_value(0.25), 2u);
  EXPECT_EQ(decimals_of_value(150), 0u);
  EXPECT_EQ(decimals_of_value(4.0), 0u);
  EXPECT_EQ(decimals_of_value(0.0000001), 7u);
  EXPECT_EQ(decimals_of_value(-0.5), 1u);
  EXPECT_EQ(decimals_of_value(1e300), 0u);
  EXPECT_EQ(decimals_of_run("13.5"), 1u);
  EXPECT_EQ(decimals_of_run("4.00"), 2u);
  EXPECT_EQ(decimals_of_run("1.2.3"), 3u);
  EXPECT_EQ(decimals_of_run("5"), std::nullopt);
  EXPECT_EQ(decimals_of_run("5."), std::nullopt);
  EXPECT_EQ(decimals_of_run(".5"), std::nullopt);
}

TEST(TavroskMapping, KindAndDecimals) {
  struct Case {
    const char* what;
    TvParam p;
    ResultKind kind;
  };
  // A parameter is numeric if it has a normal limit, its own or in a band, or a formula that is
  // not blank. The decimals are the most found in limits and normal text, at most three: limits 4
  // and 11 give 0, but the text 4.0 - 11.0 raises that to 1.
  const Case cases[] = {
      {"normal value alone is text", {.name = "HBsAg", .normal_value = "Negative"}, TextKind{}},
      {"only ages in a band is text", {.name = "X", .ranges = {{.sex = "male", .age_min_years = 1}}}, TextKind{}},
      {"blank formula is text", {.name = "X", .formula = "   "}, TextKind{}},
      {"limits give decimals", {.name = "Hb", .normal_min = 13.5, .normal_max = 17.5}, NumericKind{1}},
      {"decimals from the normal text",
       {.name = "WBC", .normal_value = "4.0 - 11.0", .normal_min = 4, .normal_max = 11},
       NumericKind{1}},
      {"whole limits without text", {.name = "WBC", .normal_min = 4, .normal_max = 11}, NumericKind{0}},
      {"at most three", {.name = "T", .normal_min = 0.001234}, NumericKind{3}},
      {"decimal commas are not points",
       {.name = "WBC", .normal_value = "4,0 - 11,0", .normal_min = 4, .normal_max = 11},
       NumericKind{0}},
      {"a band limit makes it numeric", {.name = "X", .ranges = {{.normal_max = 2.25}}}, NumericKind{2}},
      {"formula alone", {.name = "X", .normal_value = "about 1.25", .formula = "A/B"}, NumericKind{2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(map_tv_param(c.p).result_kind, c.kind);
  }
}

TEST(TavroskMapping, BandsFromEntriesThenOneForEverySex) {
  TvParam p{.name = "{Hb}",
            .unit = "  g/dL ",
            .normal_value = "13 - 17",
            .normal_min = 13,
            .normal_max = 17,
            .critical_min = 7,
            .critical_max = 20,
            .ranges = {{.sex = " Male ", .age_min_years = 18, .normal_min = 13, .normal_max = 17},
                       {.sex = "FEMALE", .age_min_years = 0.5, .age_max_years = 60, .normal_min = 12,
                        .normal_max = 15, .normal_value = "12 - 15"},
                       {.sex = "F", .age_min_years = 1, .age_max_years = 12}},
            .remarks = " fasting "};
  ParameterInput out = map_tv_param(p);
  EXPECT_EQ(out.name, "Hb");
  EXPECT_EQ(out.unit, "g/dL");
  EXPECT_EQ(out.remarks, "fasting");
  EXPECT_EQ(out.normal_text, "13 - 17");
  EXPECT_EQ(out.code, std::nullopt);
  EXPECT_EQ(out.id, std::nullopt);
  EXPECT_EQ(out.delta_pct, std::nullopt);

  // Each band takes the parameter's critical limits, and its normal text where the entry has none.
  // The sex is matched without case or outer spaces; F is not recognised, so that band applies to
  // any sex. The parameter's own limits add a last band for everyone.
  RefRange male{Sex::Male, 6574, std::nullopt, 13, 17, 7, 20, "13 - 17"};
  RefRange female{Sex::Female, 182, 21915, 12, 15, 7, 20, "12 - 15"};
  RefRange child{std::nullopt, 365, 4383, std::nullopt, std::nullopt, 7, 20, "13 - 17"};
  RefRange everyone{std::nullopt, 0, std::nullopt, 13, 17, 7, 20, "13 - 17"};
  EXPECT_EQ(out.ranges, (std::vector<RefRange>{male, female, child, everyone}));

  // Without limits of its own, only the entries' bands.
  p.normal_min.reset();
  p.normal_max.reset();
  EXPECT_EQ(map_tv_param(p).ranges.size(), 3u);
}

TEST(TavroskMapping, FormulaOnlyGivesOneOpenBand) {
  ParameterInput out = map_tv_param({.name = "Ratio", .formula = " {A} / {B} "});
  EXPECT_EQ(out.formula, "{A} / {B}");
  // A formula without limits still gets one band, open on every side, so the list is not empty.
  EXPECT_EQ(out.ranges, (std::vector<RefRange>{RefRange{}}));
}

TEST(TavroskMapping, AgesInYearsBecomeDays) {
  struct Case {
    double years;
    std::uint32_t days;
  };
  // A year is 365.25 days and the fraction is cut: 18 years are 6574.5 days and give 6574.
  // Negative ages become 0, and an age too large for the field stops at the uint32 limit.
  const Case cases[] = {{1, 365}, {0.5, 182}, {2, 730}, {12, 4383}, {18, 6574}, {60, 21915}, {-3, 0}, {1e12, 4294967295u}};
  for (const auto& c : cases) {
    TvParam p{.name = "X", .ranges = {{.age_min_years = c.years, .normal_min = 1}}};
    EXPECT_EQ(map_tv_param(p).ranges.at(0).age_min_days, c.days) << c.years;
  }
}

}  // namespace
}  // namespace dv::catalog
