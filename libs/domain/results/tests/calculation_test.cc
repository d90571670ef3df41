/*
 * Tests the values a formula can use, the text made from its outcome and the limit on calculation
 * passes.
 */
#include "dv/domain/results/calculation.h"

#include <gtest/gtest.h>

namespace dv::results {
namespace {

ResultRow row(std::string name, std::string value) {
  ResultRow r;
  r.name = std::move(name);
  r.value = std::move(value);
  return r;
}

TEST(FormulaVariables, NumbersByUpperCaseNameAndBuiltInsLast) {
  // Covers a thousands comma, outer blanks, a row named like a built-in variable, a value that is
  // no number, and a name that grows when put in upper case.
  const ResultRow rows[] = {row("Total Chol", "1,200"), row("hdl", " 7 "), row("Age_Days", "3"), row("Note", "<5"),
                            row("Stra\u00dfe", "2")};
  std::vector<const ResultRow*> ptrs;
  for (const auto& r : rows) ptrs.push_back(&r);
  const auto vars = formula_variables(ptrs, 729, Sex::Male);
  EXPECT_EQ(vars.at("TOTAL CHOL"), 1200);
  EXPECT_EQ(vars.at("HDL"), 7);
  EXPECT_EQ(vars.at("AGE_DAYS"), 729);
  // 729 / 365 truncates to 1.
  EXPECT_EQ(vars.at("AGE_YEARS"), 1);
  EXPECT_EQ(vars.at("IS_MALE"), 1);
  EXPECT_EQ(vars.at("IS_FEMALE"), 0);
  // The sharp s becomes "SS" in upper case.
  EXPECT_EQ(vars.at("STRASSE"), 2);
  EXPECT_FALSE(vars.contains("NOTE"));
  EXPECT_EQ(formula_variables({}, 364, Sex::Other).at("AGE_YEARS"), 0);
  EXPECT_EQ(formula_variables({}, 730, Sex::Other).at("IS_MALE"), 0);
}

TEST(CalculatedText, ValueMissingOrError) {
  using catalog::FormulaFailure;
  using catalog::FormulaMissing;
  using catalog::FormulaValue;
  EXPECT_EQ(calculated_text(FormulaValue{4}, catalog::NumericKind{2}), "4.00");
  // 2.5 is an exact tie and goes to the even digit.
  EXPECT_EQ(calculated_text(FormulaValue{2.5}, catalog::NumericKind{0}), "2");
  // A kind without decimals of its own gets two.
  EXPECT_EQ(calculated_text(FormulaValue{1.0 / 3}, catalog::TextKind{}), "0.33");
  // A missing input leaves the result empty instead of marking it as an error.
  EXPECT_EQ(calculated_text(FormulaMissing{"HDL"}, catalog::NumericKind{1}), "");
  EXPECT_EQ(calculated_text(FormulaFailure{"division by zero"}, catalog::NumericKind{1}), "ERR: division by zero");
}

TEST(MaxCalculationPasses, FiveOrOneMoreThanTheFormulas) {
  EXPECT_EQ(max_calculation_passes(0), 5u);
  EXPECT_EQ(max_calculation_passes(4), 5u);
  // Six formulas need 6 + 1 passes; up to four stay at the minimum of 5.
  EXPECT_EQ(max_calculation_passes(6), 7u);
}

}  // namespace
}  // namespace dv::results
