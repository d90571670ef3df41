/*
 * Each check hands back either success or an error with the sentence to show, and changes nothing
 * itself. The text checks trim first, measure what is left and return it as a new string, so
 * callers keep the returned text rather than their input.
 */
#include "dv/domain/orders/edit_rules.h"

#include "dv/core/unicode.h"

namespace dv::orders {

Result<std::string> check_edit_reason(std::string_view text) {
  const std::string_view reason = trim(text);
  // Padding earns nothing: "  ok  " counts as 2 and is refused, while exactly 200 characters pass.
  const std::size_t n = char_count(reason);
  if (n < 5) return std::unexpected(ApiError::validation("Give a reason (5+ characters)"));
  if (n > 200) return std::unexpected(ApiError::validation("Reason: 200 characters at most"));
  return std::string(reason);
}

Result<std::string> check_reason_at_least(std::string_view text, std::size_t min, std::string_view message) {
  const std::string_view reason = trim(text);
  // With min 0 even a blank text passes, as an empty string.
  if (char_count(reason) < min) return std::unexpected(ApiError::validation(std::string(message)));
  return std::string(reason);
}

Result<void, DomainError> check_order_editable(OrderStatus status) {
  switch (status) {
    case OrderStatus::queue:
    case OrderStatus::testing: return {};
    case OrderStatus::awaiting_verification:
      return std::unexpected(
          DomainError::invalid("Results are waiting for verification — send the order back to testing first"));
    case OrderStatus::completed:
      return std::unexpected(
          DomainError::invalid("The report is released — tests can't be cancelled now (amend the report instead)"));
    case OrderStatus::cancelled: return std::unexpected(DomainError::invalid("This order is cancelled"));
  }
  // Reached only by a value outside the enum, which is refused rather than let through.
  return std::unexpected(DomainError::invalid("This order is cancelled"));
}

Result<std::string> check_outside_lab(std::string_view lab, std::size_t picked_tests) {
  const std::string_view name = trim(lab);
  // Bytes matter here: 27 three-byte characters make 81 and are refused.
  if (name.empty() || name.size() > 80 || picked_tests == 0) {
    return std::unexpected(ApiError::validation("Pick the tests and enter the external lab's name"));
  }
  return std::string(name);
}

}  // namespace dv::orders
