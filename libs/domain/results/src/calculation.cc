/*
 * Works out the formula rows of an order. run_calculation gathers the known numbers into one
 * variable map, then evaluates the formulas pass after pass, feeding each result back into the
 * map, until a pass changes nothing or the pass limit is reached. New texts leave only through the
 * caller's write callback.
 */
#include "dv/domain/results/calculation.h"

#include <algorithm>

#include "dv/core/unicode.h"
#include "dv/domain/results/judgement.h"
#include "dv/domain/results/result_number.h"

namespace dv::results {

// Years come from integer division, so 729 days give 1. A sex other than Female or Male sets both
// IS_ values to 0.
std::vector<std::pair<std::string, double>> builtin_formula_values(std::uint32_t age_days, Sex sex) {
  return {{"AGE_DAYS", age_days},
          {"AGE_YEARS", age_days / 365},
          {"IS_FEMALE", sex == Sex::Female ? 1 : 0},
          {"IS_MALE", sex == Sex::Male ? 1 : 0}};
}

catalog::FormulaValues formula_variables(const std::vector<const ResultRow*>& rows,
                                         const std::vector<std::pair<std::string, double>>& builtins) {
  catalog::FormulaValues vars;
  for (const ResultRow* r : rows) {
    if (auto v = parse_result_number(r->value)) vars[to_upper(r->name)] = *v;
  }
  // Set after the rows, so a parameter that happens to be named AGE_DAYS cannot replace the
  // built-in.
  for (const auto& [name, value] : builtins) vars[name] = value;
  return vars;
}

catalog::FormulaValues formula_variables(const std::vector<const ResultRow*>& rows, std::uint32_t age_days, Sex sex) {
  return formula_variables(rows, builtin_formula_values(age_days, sex));
}

std::string calculated_text(const catalog::FormulaOutcome& outcome, const catalog::ResultKind& kind) {
  if (const auto* v = std::get_if<catalog::FormulaValue>(&outcome)) {
    // kind_decimals answers 0 for a kind that is not numeric, so the 2 for those is chosen here.
    const unsigned decimals = std::holds_alternative<catalog::NumericKind>(kind) ? kind_decimals(kind) : 2;
    return format_fixed(v->value, decimals);
  }
  if (std::holds_alternative<catalog::FormulaMissing>(outcome)) return {};
  return "ERR: " + std::get<catalog::FormulaFailure>(outcome).message;
}

// Seven rows chained against position order settle in seven passes and the eighth finds nothing
// changed. The limit also ends formulas that refer to each other in a circle.
std::size_t max_calculation_passes(std::size_t formula_rows) { return std::max<std::size_t>(5, formula_rows + 1); }

namespace {

struct FormulaRow {
  ResultRow* row;
  catalog::FormulaExpr formula;
  std::string variable;  // the row's upper-cased name
  std::string current;   // its value as this calculation left it
};

}  // namespace

Result<void, StoreError> run_calculation(const std::vector<ResultRow*>& rows,
                                         const std::vector<std::pair<std::string, double>>& builtins,
                                         const CalculatedWrite& write) {
  std::vector<FormulaRow> formulas;
  std::size_t formula_count = 0;
  for (ResultRow* r : rows) {
    if (!r->formula) continue;
    ++formula_count;
    // A value from another source stands, yet its number still feeds the other formulas.
    if (r->source != "calc" && !r->value.empty()) continue;
    auto parsed = catalog::parse_formula(*r->formula);
    if (!parsed) continue;
    formulas.push_back({r, std::move(*parsed), to_upper(r->name), r->value});
  }
  if (formula_count == 0) return {};

  catalog::FormulaValues vars = formula_variables(std::vector<const ResultRow*>(rows.begin(), rows.end()), builtins);
  // A chain against position order settles one link per pass; stopping at a
  // fixed five would leave a stale value that passes completeness.
  const std::size_t max_passes = max_calculation_passes(formula_count);
  for (std::size_t pass = 0; pass < max_passes; ++pass) {
    bool changed = false;
    for (FormulaRow& f : formulas) {
      const std::string text = calculated_text(catalog::evaluate_formula(f.formula, vars), f.row->result_kind);
      // Read back from the rounded text, so later formulas use the stored figure: 13.25 at one
      // decimal goes on as 13.2.
      if (auto n = parse_result_number(text)) {
        vars[f.variable] = *n;
      } else {
        // Without this, formulas that use the row would go on with its earlier number.
        vars.erase(f.variable);
      }
      if (text == f.current) continue;
      // A failed write ends the calculation at once, and writes already made are not undone here.
      DV_TRY(write(*f.row, text));
      f.current = text;
      changed = true;
    }
    if (!changed) break;
  }
  return {};
}

}  // namespace dv::results
