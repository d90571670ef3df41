/*
 * Replaces each {name} in a text with the value whose index matches that name in holes_of's
 * result.
 */
#include "dv/core/sentence.h"

namespace dv::sentence_detail {

std::string fill(std::string_view text, std::span<const std::string_view> values) {
  const Holes holes = holes_of(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open);
    out.append(text.substr(at, open - at));
    // Each opening brace must have a closing one after it, and values must hold an entry for each
    // name in holes.
    const std::string_view name = text.substr(open + 1, close - open - 1);
    for (std::size_t k = 0; k < holes.count; ++k) {
      if (holes.names[k] == name) out.append(values[k]);
    }
    at = close + 1;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

}  // namespace dv::sentence_detail
