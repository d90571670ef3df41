#pragma once
// The pure half of calculated results: the variables a test's formulas see,
// the text a formula's outcome is stored as, and how many passes settle them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/sex.h"
#include "dv/core/store_error.h"
#include "dv/domain/catalog/formula.h"
#include "dv/domain/catalog/result_kind.h"
#include "dv/domain/results/result_row.h"

namespace dv::results {

// AGE_DAYS, AGE_YEARS, IS_FEMALE and IS_MALE of a patient of this age today.
std::vector<std::pair<std::string, double>> builtin_formula_values(std::uint32_t age_days, Sex sex);

// Each row whose value reads as a number under its upper-cased name (a later
// row of the same name wins), then the built-in values, which win over a
// parameter of the same name.
catalog::FormulaValues formula_variables(const std::vector<const ResultRow*>& rows,
                                         const std::vector<std::pair<std::string, double>>& builtins);
catalog::FormulaValues formula_variables(const std::vector<const ResultRow*>& rows, std::uint32_t age_days, Sex sex);

// A value in the kind's decimals (2 for text and choice), "" when an input is
// missing, "ERR: " and the message when the formula fails.
std::string calculated_text(const catalog::FormulaOutcome& outcome, const catalog::ResultKind& kind);

// Passes run until one changes nothing, at most this many: one per formula
// plus one to confirm, and never fewer than five.
std::size_t max_calculation_passes(std::size_t formula_rows);

// Told each new text of a calculated row; a failure ends the calculation.
using CalculatedWrite = std::function<Result<void, StoreError>(ResultRow& row, const std::string& text)>;

// Brings one test's calculated rows (rows in position order, with their
// values as they stand) up to date. Only rows still calculated (source
// "calc", or no value) are worked out, and only when their formula reads; a
// typed value in a formula row is kept and serves as a variable. Each pass
// walks them in position order, each new value feeding the rows after it;
// a text equal to the row's current one is not written. Passes repeat until
// one changes nothing, at most max_calculation_passes.
Result<void, StoreError> run_calculation(const std::vector<ResultRow*>& rows,
                                         const std::vector<std::pair<std::string, double>>& builtins,
                                         const CalculatedWrite& write);

}  // namespace dv::results
