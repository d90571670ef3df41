#pragma once
// Decoder cases as data: input bytes in, replies, warnings and results out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dv/analyzers/decoder.h"

namespace dv::analyzers::testing {

// sample|code|value|units|flags|yyyymmddhhmmss (or - for no time)
inline std::string result_text(const InstrumentResult& r) {
  std::string t = "-";
  if (r.measured_at) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u%02u%02u%02u", r.measured_at->year, r.measured_at->month,
                  r.measured_at->day, r.measured_at->hour, r.measured_at->minute, r.measured_at->second);
    t = buf;
  }
  return r.sample_no + "|" + r.code + "|" + r.value + "|" + r.units + "|" + r.flags + "|" + t;
}

struct DecodeText {
  std::string replies;
  std::vector<std::string> errors;
  std::vector<std::string> results;
  bool operator==(const DecodeText&) const = default;
};

inline void PrintTo(const DecodeText& d, std::ostream* os) {
  *os << "replies=" << ::testing::PrintToString(d.replies) << " errors=" << ::testing::PrintToString(d.errors)
      << " results=" << ::testing::PrintToString(d.results);
}

inline void append(DecodeText& into, const DecodeOutput& out) {
  into.replies += out.replies;
  into.errors.insert(into.errors.end(), out.errors.begin(), out.errors.end());
  for (const auto& r : out.results) into.results.push_back(result_text(r));
}

// The input fed whole, or in pieces of `chunk` bytes.
inline DecodeText feed_in_chunks(MessageDecoder& d, std::string_view input, std::size_t chunk) {
  DecodeText out;
  if (chunk == 0) chunk = input.size() ? input.size() : 1;
  for (std::size_t i = 0; i < input.size(); i += chunk) append(out, d.feed(input.substr(i, chunk)));
  return out;
}

}  // namespace dv::analyzers::testing
