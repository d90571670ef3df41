#pragma once
// An error of the JSON reader or writer, with the place in the text where the
// reader noticed it (line and column count from 1; 0 when there is none).
#include <cstddef>
#include <string>

namespace dv {

struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "missing field `x` at line 1 column 12", or the message alone.
  std::string display() const;

  bool operator==(const JsonError&) const = default;
};

}  // namespace dv
