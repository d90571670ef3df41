#pragma once
// The two guards of result entry: one typed value against its result kind,
// and whether an order's results are complete enough to leave the bench.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/result.h"
#include "dv/domain/catalog/result_kind.h"
#include "dv/domain/orders/order_records.h"
#include "dv/domain/results/result_row.h"

namespace dv::results {

inline constexpr std::size_t kMaxResultChars = 500;

// Same byte length and equal when ASCII letters are compared without case.
bool ascii_iequal(std::string_view a, std::string_view b);

// The value to store (trimmed; a choice in its option's own spelling), or
// the refusal: "Result is too long" over 500 characters, "'{}' is not one
// of: {}" for a choice outside its options.
Result<std::string, std::string> validate_result_value(const catalog::ResultKind& kind, std::string_view text);

// The refusal of the first incomplete test in position order, or none.
// Skipped and outsourced tests are left out; within a test an empty row
// without a formula comes before a row holding "ERR:".
std::optional<std::string> incomplete_results_message(const std::vector<orders::OrderTest>& tests,
                                                      const std::vector<ResultRow>& rows);

}  // namespace dv::results
