/*
 * Tests formulas from text to number: parsing, evaluation against named values, collecting the
 * names used, and rounding. Most cases pass through one helper that parses, evaluates and turns
 * the outcome into a short string, so a table row can expect a value, a missing name or an error
 * alike. The last tests hold the depth limit from both sides.
 */
#include "dv/domain/catalog/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::catalog {
namespace {

// "= 4", "missing A", "error division by zero" or "parse: <message>".
std::string run(std::string_view text, const FormulaValues& values = {}) {
  auto expr = parse_formula(text);
  if (!expr) {
    // Checked for each refused text, so a parse failure with another error kind fails even if its
    // message is right.
    EXPECT_EQ(expr.error().kind, DomainError::Kind::Formula);
    return "parse: " + expr.error().text;
  }
  auto outcome = evaluate_formula(*expr, values);
  if (auto* v = std::get_if<FormulaValue>(&outcome)) {
    char buf[64];
    // Seventeen significant digits tell any two doubles apart, so 0.1 + 0.2 shows its trailing 4
    // and nothing is hidden by rounding in the output.
    std::snprintf(buf, sizeof buf, "= %.17g", v->value);
    return buf;
  }
  if (auto* m = std::get_if<FormulaMissing>(&outcome)) return "missing " + m->name;
  return "error " + std::get<FormulaFailure>(outcome).message;
}

struct FormulaCase {
  std::string text;
  std::string outcome;
};

// Unary minus binds tighter than "^", so -2^2 is (-2)^2 = 4, while in 0-2^2 the minus is binary
// and gives -4. Powers group from the right: 2^3^2 is 2^9 = 512, and 2^-2^2 is 2^((-2)^2) = 16.
// The other operators group from the left, as 8 / 2 / 2 = 2 shows.
TEST(Formula, PrecedenceAndAssociativity) {
  for (const auto& c : {
           FormulaCase{"-2^2", "= 4"},
           FormulaCase{"0-2^2", "= -4"},
           FormulaCase{"2^3^2", "= 512"},
           FormulaCase{"2^-2^2", "= 16"},
           FormulaCase{"2 * -3", "= -6"},
           FormulaCase{"- - 2", "= 2"},
           FormulaCase{"1 - 2 - 3", "= -4"},
           FormulaCase{"8 / 2 / 2", "= 2"},
           FormulaCase{"1 + 2 * 3", "= 7"},
           FormulaCase{"(1 + 2) * 3", "= 9"},
           FormulaCase{"2 * 3 ^ 2", "= 18"},
           FormulaCase{"-(1 + 2)", "= -3"},
           FormulaCase{"5.", "= 5"},
           FormulaCase{".5", "= 0.5"},
           FormulaCase{"007", "= 7"},
           FormulaCase{"0.1 + 0.2", "= 0.30000000000000004"},
           FormulaCase{"\t1\n+\u00A02\u3000", "= 3"},  // Unicode white space between tokens
       }) {
    EXPECT_EQ(run(c.text), c.outcome) << c.text;
  }
}

// There is no unary plus, no implied multiplication and no exponent notation: 1e3 is the number 1
// followed by leftover input. Digits and dots are taken together as one number, so "1..2" is a bad
// number and not two tokens.
TEST(Formula, ParseErrors) {
  // An empty argument list reaches the count check, as LN() shows, but a comma must be followed by
  // an argument. Function names appear in messages in upper case, whatever the input used.
  for (const auto& c : {
           FormulaCase{"", "parse: formula is empty"},
           FormulaCase{" \t\u2003 ", "parse: formula is empty"},
           FormulaCase{"+5", "parse: unexpected Op('+')"},
           FormulaCase{"*5", "parse: unexpected Op('*')"},
           FormulaCase{")", "parse: unexpected RParen"},
           FormulaCase{",", "parse: unexpected Comma"},
           FormulaCase{"1 +", "parse: unexpected end of formula"},
           FormulaCase{"(", "parse: unexpected end of formula"},
           FormulaCase{"-", "parse: unexpected end of formula"},
           FormulaCase{"1,2", "parse: unexpected trailing input"},
           FormulaCase{"2x", "parse: unexpected trailing input"},
           FormulaCase{"2 3", "parse: unexpected trailing input"},
           FormulaCase{"2(3)", "parse: unexpected trailing input"},
           FormulaCase{"1e3", "parse: unexpected trailing input"},
           FormulaCase{"1..2", "parse: bad number '1..2'"},
           FormulaCase{"1.2.3", "parse: bad number '1.2.3'"},
           FormulaCase{".", "parse: bad number '.'"},
           FormulaCase{"(1 + 2", "parse: missing ')'"},
           FormulaCase{"{hb", "parse: missing '}'"},
           FormulaCase{"{   }", "parse: empty {} reference"},
           FormulaCase{"{}", "parse: empty {} reference"},
           FormulaCase{"2 \u00D7 3", "parse: unexpected '\u00D7'"},
           FormulaCase{"50%", "parse: unexpected '%'"},
           FormulaCase{"x\u00B2", "parse: unexpected '\u00B2'"},
           FormulaCase{"round(2.5)", "parse: ROUND takes 2 argument(s)"},
           FormulaCase{"LN()", "parse: LN takes 1 argument(s)"},
           FormulaCase{"max(1 2)", "parse: expected ',' or ')'"},
           FormulaCase{"max(1", "parse: expected ',' or ')'"},
           FormulaCase{"MAX(1,)", "parse: unexpected RParen"},
           FormulaCase{"avg(1,2)", "parse: unknown function AVG"},
           FormulaCase{"{my fn}(1)", "parse: unknown function MY FN"},
       }) {
    EXPECT_EQ(run(c.text), c.outcome) << c.text;
  }
  // The stored text lacks the "formula error: " prefix; display adds it.
  EXPECT_EQ(display(parse_formula("").error()), "formula error: formula is empty");
}

TEST(Formula, NamesAndFunctions) {
  // Keys are in upper case because names are upper-cased before the lookup. "LN" is here to show
  // that a value may share a function's name.
  const FormulaValues values{{"HB", 12.5}, {"TOTAL PROTEIN", 7}, {"A{B", 3}, {"STRASSE", 2}, {"LN", 10}, {"X_1", 4}};
  // Inside braces only "}" ends the name, so {a{b} refers to "A{B". ROUND takes halves away from
  // zero: 2.5 gives 3 and -2.5 gives -3. 1.005 gives 1 because the nearest double lies just below
  // it. Negative places round to the left of the point, so -2 turns 1234.5678 into 1200. With 400
  // places, 10^400 exceeds a double, and 10^-400 becomes zero; neither leaves a finite result.
  for (const auto& c : {
           FormulaCase{"{ hb }", "= 12.5"},
           FormulaCase{"{HB}", "= 12.5"},
           FormulaCase{"hb", "= 12.5"},
           FormulaCase{"Hb", "= 12.5"},
           FormulaCase{"{Total Protein} * 2", "= 14"},
           FormulaCase{"{a{b}", "= 3"},
           FormulaCase{"{Stra\u00DFe}", "= 2"},  // full upper-casing: ß becomes SS
           FormulaCase{"LN + 1", "= 11"},        // a name is a call only before "("
           FormulaCase{"x_1", "= 4"},
           FormulaCase{"ln(1)", "= 0"},
           FormulaCase{"LOG10(1000)", "= 3"},
           FormulaCase{"sqrt(16)", "= 4"},
           FormulaCase{"ABS(-3)", "= 3"},
           FormulaCase{"MIN(2, 1)", "= 1"},
           FormulaCase{"max(2, 1)", "= 2"},
           FormulaCase{"POW(2, 10)", "= 1024"},
           FormulaCase{"round(2.5, 0)", "= 3"},
           FormulaCase{"ROUND(-2.5, 0)", "= -3"},
           FormulaCase{"ROUND(1.005, 2)", "= 1"},
           FormulaCase{"ROUND(1234.5678, -2)", "= 1200"},
           FormulaCase{"ROUND(1234.5678, 1)", "= 1234.5999999999999"},  // 1234.6 as a double
           FormulaCase{"ROUND(2.5, 0.9)", "= 3"},                        // places truncated toward zero
           FormulaCase{"ROUND(1, 400)", "error result is not a finite number"},
           FormulaCase{"ROUND(1, -400)", "error result is not a finite number"},
           FormulaCase{"ROUND(1, 1e300)", "parse: expected ',' or ')'"},
       }) {
    EXPECT_EQ(run(c.text, values), c.outcome) << c.text;
  }
}

// Operands are evaluated from the left and the first problem is the one reported: "A / 0" misses A
// before the division is tried, while "1 / 0 + A" fails before A is looked up.
TEST(Formula, EvaluationErrorsAndMissingValues) {
  const FormulaValues values{{"B", 2}, {"INF", std::numeric_limits<double>::infinity()}};
  // The divisor 0 * -1 is negative zero and still counts as zero. A literal of 401 digits is too
  // large for a double, and multiplying it by 0 does not hide that. One too small for a double
  // simply becomes 0. A negative base with a fractional exponent has no real result in pow, hence
  // the error for (-8)^(1/3).
  for (const auto& c : {
           FormulaCase{"1/0", "error division by zero"},
           FormulaCase{"0/0", "error division by zero"},
           FormulaCase{"1/(0 * -1)", "error division by zero"},
           FormulaCase{"LN(0)", "error result is not a finite number"},
           FormulaCase{"LOG10(-1)", "error result is not a finite number"},
           FormulaCase{"SQRT(-1)", "error result is not a finite number"},
           FormulaCase{"POW(0,-1)", "error result is not a finite number"},
           FormulaCase{"(-8)^(1/3)", "error result is not a finite number"},
           FormulaCase{"10^200 * 10^200", "error result is not a finite number"},
           FormulaCase{"INF - INF", "error result is not a finite number"},
           FormulaCase{"INF * 0", "error result is not a finite number"},  // a supplied value must be finite too
           FormulaCase{"1 + 0 * 1" + std::string(400, '0'), "error result is not a finite number"},
           FormulaCase{"0.000" + std::string(400, '0') + "1", "= 0"},
           FormulaCase{"A + C", "missing A"},  // the left side first
           FormulaCase{"B + C", "missing C"},
           FormulaCase{"A / 0", "missing A"},
           FormulaCase{"1 / 0 + A", "error division by zero"},
           FormulaCase{"MAX(A, 1/0)", "missing A"},
           FormulaCase{"AGE_YEARS * 12", "missing AGE_YEARS"},
       }) {
    EXPECT_EQ(run(c.text, values), c.outcome) << c.text;
  }
  // To the evaluator AGE_YEARS is a name like any other: the caller has to supply its value.
  EXPECT_EQ(run("AGE_YEARS * 12", {{"AGE_YEARS", 3}}), "= 36");
}

// Evaluation leaves the tree reusable: 200 - 50 - 150 / 5 is 120, and the same tree then reports
// HDL, the leftmost of the two values now absent.
TEST(Formula, EvaluatesTheSameTreeWithDifferentValues) {
  auto expr = parse_formula("{Total Cholesterol} - HDL - TG / 5");
  ASSERT_TRUE(expr);
  EXPECT_EQ(std::get<FormulaValue>(evaluate_formula(*expr, {{"TOTAL CHOLESTEROL", 200}, {"HDL", 50}, {"TG", 150}})).value,
            120);
  EXPECT_EQ(std::get<FormulaMissing>(evaluate_formula(*expr, {{"TOTAL CHOLESTEROL", 200}})).name, "HDL");
}

// Names come back once each and in upper case. The age and sex built-ins and function names are
// left out, so callers see only names that must be parameters.
TEST(Formula, CollectsReferencesWithoutBuiltins) {
  auto expr = parse_formula("{b} + a * b + AGE_DAYS + LN(c) - IS_MALE * IS_FEMALE + AGE_YEARS");
  ASSERT_TRUE(expr);
  EXPECT_EQ(collect_formula_refs(*expr), (std::set<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(collect_formula_refs(*parse_formula("ROUND(2, 1)")).empty());
}

TEST(Formula, RoundRule) {
  EXPECT_EQ(round_to_places(1.005, 2), 1.0);
  EXPECT_EQ(round_to_places(0.49999999999999994, 0), 0.0);  // not carried up by a plain + 0.5
  // Halves go away from zero on the negative side too, so -0.5 becomes -1 and not 0.
  EXPECT_EQ(round_to_places(-0.5, 0), -1.0);
  // Places held at the 32-bit range make 10^d overflow (or vanish): not finite.
  EXPECT_TRUE(std::isnan(round_to_places(123.456, 1e10)));
  EXPECT_TRUE(std::isnan(round_to_places(123.456, -1e10)));
}

// Hostile depth: every way of nesting ends in an ordinary error, well before
// the stack is in danger, and nothing recurses past the limit afterwards.
TEST(Formula, DeepNestingIsRefused) {
  const std::string too_deep = "parse: formula is too deeply nested";
  const int n = 100'000;
  // Built without parentheses: a long sum nests to the left and a long power to the right, so
  // these reach the limit through the operators alone.
  std::string chain = "1";
  for (int i = 1; i < n; ++i) chain += "+1";
  std::string power = "2";
  for (int i = 1; i < n; ++i) power += "^2";
  std::string calls;
  for (int i = 0; i < n; ++i) calls += "ABS(";
  calls += "1" + std::string(n, ')');

  // The missing brackets are never reported, because the limit stops the parser before it reaches
  // the end of the text. The run of bare minus signs below works the same way.
  EXPECT_EQ(run(std::string(n, '(')), too_deep);
  EXPECT_EQ(run(std::string(n, '(') + "1" + std::string(n, ')')), too_deep);
  EXPECT_EQ(run(std::string(n, '-') + "1"), too_deep);
  EXPECT_EQ(run(chain), too_deep);
  EXPECT_EQ(run(power), too_deep);
  EXPECT_EQ(run(calls), too_deep);
  EXPECT_EQ(run(std::string(n, '-')), too_deep);
}

TEST(Formula, NestingUpToTheLimitWorks) {
  const int depth = kMaxFormulaDepth;
  // Each further term puts one more addition above the tree: 1+1+1 is an addition over an addition
  // over a number, three nodes deep. So the number of terms equals the depth.
  auto chain = [](int terms) {
    std::string text = "1";
    for (int i = 1; i < terms; ++i) text += "+1";
    return text;
  };
  // Brackets count towards the limit as they are opened, although the value inside is a single
  // number.
  auto parens = [](int levels) { return std::string(levels, '(') + "7" + std::string(levels, ')'); };
  EXPECT_EQ(run(chain(depth)), "= " + std::to_string(depth));  // a tree exactly `depth` nodes deep
  EXPECT_EQ(run(chain(depth + 1)), "parse: formula is too deeply nested");
  EXPECT_EQ(run(parens(depth)), "= 7");
  EXPECT_EQ(run(parens(depth + 1)), "parse: formula is too deeply nested");
  // The minus signs and the number together make exactly `depth` nodes. The expected -7 also needs
  // an odd number of signs, so it holds only while kMaxFormulaDepth is even.
  EXPECT_EQ(run(std::string(depth - 1, '-') + "7"), "= -7");
}

}  // namespace
}  // namespace dv::catalog
