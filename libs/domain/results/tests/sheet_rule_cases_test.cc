// The cases the result sheet is held to as well (sheet_rule_cases.json): the
// program's own rules must answer each of them as the case says.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "dv/core/json/reader.h"
#include "dv/domain/catalog/formula.h"
#include "dv/domain/results/calculation.h"
#include "dv/domain/results/judgement.h"
#include "dv/domain/results/result_number.h"
#include "dv/domain/results/value_checks.h"

namespace dv::results {
namespace {

// The file is read and parsed on the first call and kept for the rest of the run, so the
// references that section and the tests hold stay valid. Text that does not parse throws out of
// the initialiser, which leaves the static unset, so the next call tries again.
const json::Value& sheet_cases() {
  static const json::Value cases = [] {
    std::ifstream in(DV_SHEET_RULE_CASES);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    if (!parsed) throw std::runtime_error("sheet_rule_cases.json does not read");
    return std::move(*parsed);
  }();
  return cases;
}

// The result of find is used unchecked: the name must be a member of the case file and hold an
// array.
const json::Array& section(std::string_view name) { return sheet_cases().find(name)->as_array(); }

// An absent member and an explicit null both give nullopt, so a case may simply leave out a limit
// or a previous value.
std::optional<double> number_or_null(const json::Value* v) {
  if (!v || v->is_null()) return std::nullopt;
  return v->as_number();
}

std::string text_of(const json::Value& v, std::string_view key) { return v.find(key)->as_string(); }

catalog::ResultKind kind_of(const json::Value& c) { return catalog::read_result_kind(*c.find("kind")).value(); }

// Each case is a pair of the typed text and the number expected from it, or null where the text
// must not read as a number.
TEST(SheetRuleCases, NumbersReadAsTheSheetReadsThem) {
  for (const auto& c : section("numbers")) {
    const auto& pair = c.as_array();
    const std::optional<double> got = parse_result_number(pair[0].as_string());
    const std::optional<double> want = number_or_null(&pair[1]);
    // Must be an ASSERT: the lines below dereference got whenever want is set.
    ASSERT_EQ(got.has_value(), want.has_value()) << pair[0].as_string();
    if (want) {
      EXPECT_EQ(*got, *want) << pair[0].as_string();
      // -0.0 == 0.0 holds, so the comparison above cannot tell a lost minus sign; the sign bit
      // can.
      EXPECT_EQ(std::signbit(*got), std::signbit(*want)) << pair[0].as_string();
    }
  }
}

TEST(SheetRuleCases, FixedPointTexts) {
  for (const auto& c : section("fixed")) {
    const auto& v = c.as_array();
    EXPECT_EQ(format_fixed(v[0].as_number(), static_cast<unsigned>(v[1].as_number())), v[2].as_string())
        << v[0].as_number() << " with " << v[1].as_number();
  }
}

// Limits pass through a ValueRule and limits_of before flag_of sees them, so the conversion is
// tested along with the flagging. Flags are compared by name, which makes a failure readable.
TEST(SheetRuleCases, FlagsFromTheLimitsARuleCarries) {
  for (const auto& c : section("flags")) {
    const json::Value& l = *c.find("limits");
    ValueRule rule;
    rule.low = number_or_null(l.find("low"));
    rule.high = number_or_null(l.find("high"));
    rule.critical_low = number_or_null(l.find("critical_low"));
    rule.critical_high = number_or_null(l.find("critical_high"));
    EXPECT_EQ(flag_name(flag_of(kind_of(c), limits_of(rule), text_of(c, "value"))), text_of(c, "flag"))
        << text_of(c, "case");
  }
}

TEST(SheetRuleCases, DeltaAlerts) {
  for (const auto& c : section("deltas")) {
    EXPECT_EQ(delta_alert_of(number_or_null(c.find("delta_pct")), number_or_null(c.find("previous")),
                             text_of(c, "value")),
              c.find("alert")->as_bool())
        << text_of(c, "value");
  }
}

catalog::FormulaValues values_of(const json::Value& object) {
  catalog::FormulaValues values;
  for (const auto& [name, v] : object.as_object()) values[name] = v.as_number();
  return values;
}

std::vector<std::string> program_of(const json::Value& v) {
  std::vector<std::string> steps;
  for (const auto& s : v.as_array()) steps.push_back(s.as_string());
  return steps;
}

// Each formula is checked at three stages: the steps it compiles to, the outcome of evaluating
// them with the given values, and the text shown for that outcome under the result kind.
TEST(SheetRuleCases, FormulasAsStepsAndTheirOutcomes) {
  for (const auto& c : section("formulas")) {
    const std::string formula = text_of(c, "formula");
    const auto parsed = catalog::parse_formula(formula);
    ASSERT_TRUE(parsed) << formula;
    EXPECT_EQ(catalog::formula_program(*parsed), program_of(*c.find("program"))) << formula;
    const catalog::FormulaOutcome got = catalog::evaluate_formula(*parsed, values_of(*c.find("values")));
    const json::Value& want = *c.find("outcome");
    // The one member present in the outcome tells which alternative is expected: value, missing
    // (the name that had no value) or, failing both, error. Values are compared exactly, without a
    // tolerance.
    if (const auto* v = want.find("value")) {
      ASSERT_TRUE(std::holds_alternative<catalog::FormulaValue>(got)) << formula;
      EXPECT_EQ(std::get<catalog::FormulaValue>(got).value, v->as_number()) << formula;
    } else if (const auto* m = want.find("missing")) {
      EXPECT_EQ(got, catalog::FormulaOutcome(catalog::FormulaMissing{m->as_string()})) << formula;
    } else {
      EXPECT_EQ(got, catalog::FormulaOutcome(catalog::FormulaFailure{want.find("error")->as_string()})) << formula;
    }
    EXPECT_EQ(calculated_text(got, kind_of(c)), text_of(c, "text")) << formula;
  }
}

Sex sex_of(std::string_view text) { return parse_sex(text).value(); }

// First checks the built-in values derived from each patient's age and sex, then runs whole
// calculations with those values over the rows of a test.
TEST(SheetRuleCases, CalculationsOfATest) {
  const json::Value& patients = *sheet_cases().find("patients");
  for (const auto& [name, p] : patients.as_object()) {
    // The expected pairs are kept in a vector, so the order of the built-in values is checked as
    // well as their names and numbers.
    std::vector<std::pair<std::string, double>> want;
    for (const auto& pair : p.find("builtins")->as_array()) {
      want.emplace_back(pair.as_array()[0].as_string(), pair.as_array()[1].as_number());
    }
    EXPECT_EQ(builtin_formula_values(static_cast<std::uint32_t>(p.find("age_days")->as_number()),
                                     sex_of(text_of(p, "sex"))),
              want)
        << name;
  }
  for (const auto& c : section("calculations")) {
    const json::Value& p = *patients.find(text_of(c, "patient"));
    std::vector<ResultRow> rows;
    for (const auto& r : c.find("rows")->as_array()) {
      ResultRow row;
      row.name = text_of(r, "name");
      row.value = text_of(r, "value");
      row.source = text_of(r, "source");
      row.result_kind = kind_of(r);
      if (const auto* f = r.find("formula")) {
        row.formula = f->as_string();
        const auto parsed = catalog::parse_formula(*row.formula);
        const json::Value& program = *r.find("program");
        // A null program marks a formula that must not parse. Its row is still added below, so the
        // calculation also has to cope with a broken formula.
        if (program.is_null()) {
          EXPECT_FALSE(parsed) << *row.formula;
        } else {
          ASSERT_TRUE(parsed) << *row.formula;
          EXPECT_EQ(catalog::formula_program(*parsed), program_of(program)) << *row.formula;
        }
      }
      rows.push_back(std::move(row));
    }
    // The pointers stay valid because rows gets no further elements after this point.
    std::vector<ResultRow*> ptrs;
    for (auto& r : rows) ptrs.push_back(&r);
    // Starts from the value each formula row already has, and the callback then overwrites the
    // entries it is called for. A row the calculation never stores is thus compared by its old
    // value. Entries are keyed by name, so formula rows within a case need distinct names.
    std::map<std::string, std::string> got;
    for (const auto& r : rows) {
      if (r.formula) got[r.name] = r.value;
    }
    const auto builtins = builtin_formula_values(static_cast<std::uint32_t>(p.find("age_days")->as_number()),
                                                 sex_of(text_of(p, "sex")));
    // The callback only records the text and leaves row.value alone. Returning an empty Result
    // reports the store as successful.
    ASSERT_TRUE(run_calculation(ptrs, builtins, [&](ResultRow& row, const std::string& text) -> Result<void, StoreError> {
      got[row.name] = text;
      return {};
    }));
    // The maps are compared whole, so a case must list every formula row, including those whose
    // value stays unchanged.
    std::map<std::string, std::string> want;
    for (const auto& [name, v] : c.find("values")->as_object()) want[name] = v.as_string();
    EXPECT_EQ(got, want) << text_of(c, "case");
  }
}

// Builds the tests and rows of each case and expects the message for the first problem, or none at
// all.
TEST(SheetRuleCases, CompletenessAnswersItsFirstProblem) {
  for (const auto& c : section("completeness")) {
    std::vector<orders::OrderTest> tests;
    // Rows in the case file name their test, while the code links them by id. This map joins the
    // two, and at() below throws if a row names a test the case lacks.
    std::map<std::string, Uuid> ids;
    for (const auto& t : c.find("tests")->as_array()) {
      orders::OrderTest test;
      test.id = new_uuid_v7();
      test.test_name = text_of(t, "name");
      test.skipped = t.find("skipped")->as_bool();
      // The case says only yes or no; having outsourced_to set is what marks the test as sent out.
      if (t.find("outsourced")->as_bool()) test.outsourced_to = "Elsewhere Labs";
      ids[test.test_name] = test.id;
      tests.push_back(std::move(test));
    }
    std::vector<ResultRow> rows;
    for (const auto& r : c.find("rows")->as_array()) {
      ResultRow row;
      row.order_test_id = ids.at(text_of(r, "test"));
      row.name = text_of(r, "name");
      row.value = text_of(r, "value");
      // Only the presence of a formula matters to this case, so any text will do.
      if (r.find("formula")->as_bool()) row.formula = "1";
      rows.push_back(std::move(row));
    }
    const json::Value& first = *c.find("first");
    // A null in the case means that nothing blocks completion, which the function answers with
    // nullopt.
    const std::optional<std::string> want = first.is_null() ? std::nullopt : std::optional(first.as_string());
    EXPECT_EQ(incomplete_results_message(tests, rows), want) << text_of(c, "case");
  }
}

}  // namespace
}  // namespace dv::results
