#pragma once
// What an order must satisfy before staff change it after booking: the typed
// reason of a corrective action and the statuses that still allow a test to
// be cancelled or restored. Reasons are trimmed of Unicode white space at both
// ends and counted in characters (scalar values), never bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "dv/core/api_error.h"
#include "dv/core/domain_error.h"
#include "dv/core/result.h"
#include "dv/domain/orders/order_status.h"

namespace dv::orders {

// 5 to 200 characters after trimming: the trimmed text, or Validation
// "Give a reason (5+ characters)" / "Reason: 200 characters at most".
Result<std::string> check_edit_reason(std::string_view text);

// At least `min` characters after trimming and no upper bound: the trimmed
// text, or Validation with `message`.
Result<std::string> check_reason_at_least(std::string_view text, std::size_t min, std::string_view message);

// queue and testing pass; awaiting verification, completed and cancelled
// answer the sentence the user sees.
Result<void, DomainError> check_order_editable(OrderStatus status);

// The outside lab of an outsourcing: the trimmed name, refused when empty or
// longer than 80 bytes of UTF-8 (bytes, unlike every other limit), or when no
// test was picked.
Result<std::string> check_outside_lab(std::string_view lab, std::size_t picked_tests);

}  // namespace dv::orders
