#pragma once
// Bytes as UTF-8 text, each ill-formed sequence (its maximal subpart, as
// Unicode recommends) replaced by U+FFFD.
#include <string>
#include <string_view>

namespace dv::analyzers {

std::string utf8_lossy(std::string_view bytes);

}  // namespace dv::analyzers
