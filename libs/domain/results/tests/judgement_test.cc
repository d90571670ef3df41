/*
 * Tests how a value gets its flag and its range text from a reference band, an override and the
 * normal text, and when a change from the previous result raises an alert. Judging exists in two
 * forms, directly through judge_value and through a ValueRule that is sent out and applied later.
 * The main table runs both on the same cases, so a change to one that is not made to the other
 * fails here.
 */
#include "dv/domain/results/judgement.h"

#include <gtest/gtest.h>

namespace dv::results {
namespace {

using catalog::ChoiceKind;
using catalog::NumericKind;
using catalog::RefRange;
using catalog::TextKind;

// Argument order is low, high, critical low, critical high, display text; {} leaves a limit unset.
RefRange band(std::optional<double> low, std::optional<double> high, std::optional<double> clow = {},
              std::optional<double> chigh = {}, std::optional<std::string> text = {}) {
  RefRange r;
  r.low = low;
  r.high = high;
  r.critical_low = clow;
  r.critical_high = chigh;
  r.display_text = std::move(text);
  return r;
}

// Limits belong to the normal range, so 17 is normal for 13 to 17 and 17.01 is high. An override
// that sets any limit replaces both limits of the band: with only low 10, a value of 50 is normal
// although the band ends at 17. The band's critical limits still apply, so 31 stays critical_high.
// An override with text alone changes the wording and keeps the band's limits, so 18 is still
// high.
TEST(JudgeValue, NumericAgainstBandsAndOverrides) {
  const NumericKind one{1};
  struct Case {
    std::string name;
    std::optional<RefRange> band;
    std::optional<RefOverride> ov;
    std::string normal_text;
    std::string value;
    Judgement want;
  } cases[] = {
      {"below the band", band(13, 17), {}, "", "12.5", {Flag::low, "13.0 - 17.0"}},
      {"on the high limit", band(13, 17), {}, "", "17", {Flag::normal, "13.0 - 17.0"}},
      {"just above", band(13, 17), {}, "", "17.01", {Flag::high, "13.0 - 17.0"}},
      {"critical limits only", band({}, {}, 2, 30), {}, "", "10", {Flag::none, ""}},
      {"below critical", band(13, 17, 2, 30), {}, "", "1", {Flag::critical_low, "13.0 - 17.0"}},
      {"above critical", band(13, 17, 2, 30), {}, "", "31", {Flag::critical_high, "13.0 - 17.0"}},
      {"override low only", band(13, 17), RefOverride{10, {}, {}}, "", "50", {Flag::normal, "> 10.0"}},
      {"override keeps the band's criticals", band(13, 17, 2, 30), RefOverride{10, {}, {}}, "", "31",
       {Flag::critical_high, "> 10.0"}},
      {"override high only", band(13, 17), RefOverride{{}, 20, {}}, "", "25", {Flag::high, "< 20.0"}},
      {"override text only", band(13, 17), RefOverride{{}, {}, "See note"}, "", "18", {Flag::high, "See note"}},
      {"override without band", {}, RefOverride{10, 20, {}}, "", "21", {Flag::high, "10.0 - 20.0"}},
      {"override empty text stays empty", band(13, 17), RefOverride{{}, {}, ""}, "", "15", {Flag::normal, ""}},
      {"normal text wins without override", band(13, 17), {}, "Negative", "18", {Flag::high, "Negative"}},
      {"blank normal text is not used", band(13, 17), {}, " \t", "15", {Flag::normal, "13.0 - 17.0"}},
      {"empty override record ignores normal text", band(13, 17, {}, {}, "13 to 17"), RefOverride{},
       "Negative", "15", {Flag::normal, "13 to 17"}},
      {"band display text", band(13, 17, {}, {}, "13 - 17 g/dL"), {}, "", "15", {Flag::normal, "13 - 17 g/dL"}},
      {"no band no override", {}, {}, "", "15", {Flag::none, ""}},
      {"no band, normal text", {}, {}, "Nil", "15", {Flag::none, "Nil"}},
      {"not a number", band(13, 17), {}, "", "<5", {Flag::none, "13.0 - 17.0"}},
      {"band without limits", band({}, {}), {}, "", "5", {Flag::none, ""}},
  };
  // The case name is printed on failure, because the loop reports the same source line for every
  // case.
  for (const auto& c : cases) {
    EXPECT_EQ(judge_value(one, c.band, c.ov, c.normal_text, c.value), c.want) << c.name;
    // The rule the sheet is sent judges the value the same way.
    ResultRow row;
    row.name = "Hb";
    row.result_kind = one;
    row.ref_override = c.ov;
    // The last two arguments, delta percentage and previous result, are left out because they play
    // no part in the flag.
    const ValueRule rule = value_rule_of(row, c.band, c.normal_text, std::nullopt, std::nullopt);
    EXPECT_EQ((Judgement{flag_of(one, limits_of(rule), c.value), rule.range_text}), c.want) << c.name;
  }
}

TEST(ValueRuleOf, DeltaOnlyWithAPreviousResultAndFormulasAsSteps) {
  ResultRow row;
  row.name = "Total Cholesterol";
  row.result_kind = NumericKind{0};
  // The previous result comes as text and is parsed like a typed one, so "1,000" becomes 1000.
  const ValueRule plain = value_rule_of(row, band(1, 2), "", 10.0, std::string("1,000"));
  EXPECT_EQ(plain.variable, "TOTAL CHOLESTEROL");
  EXPECT_EQ(plain.delta_pct, 10.0);
  EXPECT_EQ(plain.previous, 1000.0);
  EXPECT_EQ(plain.program, std::nullopt);
  // Without a previous result there is nothing to compare with, and the percentage is dropped too.
  EXPECT_EQ(value_rule_of(row, band(1, 2), "", 10.0, std::nullopt).delta_pct, std::nullopt);
  const ValueRule words = value_rule_of(row, band(1, 2), "", 10.0, std::string("Hemolysed"));
  // "Hemolysed" is no number, so even a result of 5000 raises no alert.
  EXPECT_FALSE(delta_alert_of(words.delta_pct, words.previous, "5000"));

  // A calculated value never carries a delta alert: its rule has no delta.
  row.formula = "{HDL} * 2";
  const ValueRule calc = value_rule_of(row, band(1, 2), "", 10.0, std::string("100"));
  EXPECT_EQ(calc.delta_pct, std::nullopt);
  // The formula is stored in postfix order, operands before their operator, with "$" marking a
  // variable.
  EXPECT_EQ(calc.program, (std::vector<std::string>{"$HDL", "2", "*"}));
  row.formula = "{HDL} *";
  // The operator lacks its second operand, so the formula does not parse and the rule carries no
  // program.
  EXPECT_EQ(value_rule_of(row, band(1, 2), "", std::nullopt, std::nullopt).program, std::nullopt);
}

TEST(JudgeValue, RangeTextRoundsTiesToEvenInTheKindsDecimals) {
  // Both limits are exact ties: 2.5 goes down to 2 and 3.5 up to 4, the even neighbour each time.
  EXPECT_EQ(judge_value(NumericKind{0}, band(2.5, 3.5), {}, "", "3").range_text, "2 - 4");
  EXPECT_EQ(judge_value(NumericKind{1}, band(13.25, {}), {}, "", "14").range_text, "> 13.2");
  // A text kind has no decimals setting, and the limit 5.0 is written without any.
  EXPECT_EQ(judge_value(TextKind{}, band({}, 5.0), {}, "", "x").range_text, "< 5");
}

TEST(JudgeValue, ChoiceAndTextKinds) {
  // The first list holds the options, the second those that count as normal.
  const ChoiceKind choice{{"Negative", "Positive"}, {"Negative"}};
  // Matched after trimming and without regard to case.
  EXPECT_EQ(judge_value(choice, {}, {}, "", " negative ").flag, Flag::normal);
  EXPECT_EQ(judge_value(choice, {}, {}, "", "Positive").flag, Flag::abnormal);
  // With no option listed as normal, a valid choice is still flagged abnormal.
  EXPECT_EQ(judge_value(ChoiceKind{{"A"}, {}}, {}, {}, "", "A").flag, Flag::abnormal);
  // 5 lies above the band's 2, but a text kind is not compared with limits.
  EXPECT_EQ(judge_value(TextKind{}, band(1, 2), {}, "", "5").flag, Flag::none);
}

// The change is measured against the size of the previous value: 110 after 100 is exactly 10
// percent and passes, 110.01 exceeds it. A previous value of 0 has no percentage, so a change to
// 0.1 counts and staying at 0 does not. A percentage of zero or less switches the check off. For
// -100 to -120 the change is 20 percent, which shows that a negative previous value does not turn
// the result around.
TEST(DeltaExceeds, StrictlyMoreThanThePercentage) {
  struct Case {
    double pct, value, previous;
    bool want;
  } cases[] = {
      {10, 110, 100, false}, {10, 110.01, 100, true}, {10, 89.9, 100, true}, {10, 90, 100, false},
      {10, 0, 0, false},     {10, 0.1, 0, true},      {0, 500, 100, false},  {-5, 500, 100, false},
      {10, -120, -100, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delta_exceeds(c.pct, c.value, c.previous), c.want) << c.pct << " " << c.value << " " << c.previous;
  }
}

}  // namespace
}  // namespace dv::results
