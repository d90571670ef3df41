#pragma once
// Unicode text helpers on ICU; input and output are UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace dv {

// Strips leading and trailing characters with the White_Space property.
std::string_view trim(std::string_view text);
// The number of Unicode scalar values (what length limits count).
std::size_t char_count(std::string_view text);
// Full case mapping, independent of locale: "ß" becomes "SS".
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// Well-formed UTF-8: no stray or overlong bytes, no surrogates.
bool is_valid_utf8(std::string_view text);
// The text with every ill-formed byte sequence replaced by U+FFFD; a valid
// text comes back unchanged.
std::string valid_utf8(std::string_view text);

}  // namespace dv
