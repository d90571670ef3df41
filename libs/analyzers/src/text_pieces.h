#pragma once
// Splitting of delimited record text, shared by the ASTM and HL7 readers.
#include <string>
#include <string_view>

#include "dv/core/unicode.h"

namespace dv::analyzers {

// Piece n (from 0) of text split at sep; empty when there is no such piece.
inline std::string_view piece(std::string_view text, std::size_t n, char sep) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) return {};
    start = at + 1;
  }
  const std::size_t end = text.find(sep, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

inline std::string trimmed(std::string_view s) { return std::string(trim(s)); }

}  // namespace dv::analyzers
