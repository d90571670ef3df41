#pragma once
// A reference range (band) of a parameter: for one sex or every sex, and an
// age window in days [age_min_days, age_max_days).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/json_error.h"
#include "dv/core/result.h"
#include "dv/core/sex.h"

namespace dv::catalog {

struct RefRange {
  std::optional<Sex> sex;  // absent: every sex
  std::uint32_t age_min_days = 0;
  std::optional<std::uint32_t> age_max_days;  // exclusive; absent: no upper age
  std::optional<double> low;
  std::optional<double> high;
  std::optional<double> critical_low;
  std::optional<double> critical_high;
  std::optional<std::string> display_text;

  bool operator==(const RefRange&) const = default;
};

// One compact object with every key, absent values as null.
void write_ref_range(json::Writer& w, const RefRange& r);

// Reads a parameter's "ranges": an array of objects (or of 8-value arrays).
Result<std::vector<RefRange>, JsonError> read_ref_ranges(const json::Value& v);

}  // namespace dv::catalog

namespace dv::json {
template <>
struct Decode<catalog::RefRange> {
  static Status read(const Value& v, catalog::RefRange& out);
};
}  // namespace dv::json
