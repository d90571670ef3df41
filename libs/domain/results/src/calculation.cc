#include "dv/domain/results/calculation.h"

#include <algorithm>

#include "dv/core/unicode.h"
#include "dv/domain/results/judgement.h"
#include "dv/domain/results/result_number.h"

namespace dv::results {

catalog::FormulaValues formula_variables(const std::vector<const ResultRow*>& rows, std::uint32_t age_days, Sex sex) {
  catalog::FormulaValues vars;
  for (const ResultRow* r : rows) {
    if (auto v = parse_result_number(r->value)) vars[to_upper(r->name)] = *v;
  }
  vars["AGE_DAYS"] = age_days;
  vars["AGE_YEARS"] = age_days / 365;
  vars["IS_FEMALE"] = sex == Sex::Female ? 1 : 0;
  vars["IS_MALE"] = sex == Sex::Male ? 1 : 0;
  return vars;
}

std::string calculated_text(const catalog::FormulaOutcome& outcome, const catalog::ResultKind& kind) {
  if (const auto* v = std::get_if<catalog::FormulaValue>(&outcome)) {
    const unsigned decimals = std::holds_alternative<catalog::NumericKind>(kind) ? kind_decimals(kind) : 2;
    return format_fixed(v->value, decimals);
  }
  if (std::holds_alternative<catalog::FormulaMissing>(outcome)) return {};
  return "ERR: " + std::get<catalog::FormulaFailure>(outcome).message;
}

std::size_t max_calculation_passes(std::size_t formula_rows) { return std::max<std::size_t>(5, formula_rows + 1); }

}  // namespace dv::results
