#pragma once
// The pure half of calculated results: the variables a test's formulas see,
// the text a formula's outcome is stored as, and how many passes settle them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dv/core/sex.h"
#include "dv/domain/catalog/formula.h"
#include "dv/domain/catalog/result_kind.h"
#include "dv/domain/results/result_row.h"

namespace dv::results {

// Each row whose value reads as a number under its upper-cased name (a later
// row of the same name wins), then AGE_DAYS, AGE_YEARS, IS_FEMALE, IS_MALE.
catalog::FormulaValues formula_variables(const std::vector<const ResultRow*>& rows, std::uint32_t age_days, Sex sex);

// A value in the kind's decimals (2 for text and choice), "" when an input is
// missing, "ERR: " and the message when the formula fails.
std::string calculated_text(const catalog::FormulaOutcome& outcome, const catalog::ResultKind& kind);

// Passes run until one changes nothing, at most this many: one per formula
// plus one to confirm, and never fewer than five.
std::size_t max_calculation_passes(std::size_t formula_rows);

}  // namespace dv::results
