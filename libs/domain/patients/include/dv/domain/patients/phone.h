#pragma once
// The one phone rule of patients and referrers.
#include <string>
#include <string_view>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv::patients {

inline constexpr std::string_view kPhoneMessage = "phone must be 10 digits";

// Keeps the ASCII digits in order (spaces, "+", "-", brackets, letters and
// other scripts' digits go), drops a leading "91" from twelve digits, and
// answers "" or ten digits; anything else is Invalid "phone must be 10
// digits". A leading "0" is not dropped, so "0" and ten digits fails.
Result<std::string, DomainError> normalize_phone(std::string_view text);

}  // namespace dv::patients
