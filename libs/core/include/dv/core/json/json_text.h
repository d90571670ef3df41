#pragma once
// An answer whose JSON a service has already written: the command frame sends
// the text as it is.
#include <string>

namespace dv::json {

struct JsonText {
  std::string text;
};

}  // namespace dv::json
