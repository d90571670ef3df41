#pragma once
// Builds ASTM link traffic for the tests.
#include <string>
#include <string_view>
#include <vector>

#include "dv/analyzers/astm_receiver.h"

namespace dv::analyzers::testing {

// STX, number, text, ETX or ETB, checksum, CR LF.
inline std::string astm_frame(int number, std::string_view text, bool last = true) {
  std::string body = std::to_string(number % 8);
  body += text;
  body.push_back(last ? astm::ETX : astm::ETB);
  return std::string(1, astm::STX) + body + astm_checksum(body) + "\r\n";
}

// ENQ, one frame per record (each record followed by CR), EOT.
inline std::string astm_transfer(const std::vector<std::string>& records) {
  std::string out(1, astm::ENQ);
  int n = 1;
  for (const auto& r : records) out += astm_frame(n++, r + "\r");
  out.push_back(astm::EOT);
  return out;
}

}  // namespace dv::analyzers::testing
