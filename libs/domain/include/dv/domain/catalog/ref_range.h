#pragma once
// A reference range (band) of a parameter: for one sex or every sex, and an
// age window in days [age_min_days, age_max_days).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/json_error.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/sex.h"
#include "dv/domain/catalog/catalog_codecs.h"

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

// Every key always, absent values as null; read from an object (missing
// optional keys absent) or from an array of the eight values.
constexpr auto declare_record(record::Of<RefRange>) {
  using namespace record::fields;
  using record::codec::Optional;
  using record::codec::Real;
  using record::codec::Text;
  return record::table<RefRange>(
             "RefRange", field<Optional<RangeSex>>("sex", &RefRange::sex).optional(),
             field<CatalogU32>("age_min_days", &RefRange::age_min_days),
             field<Optional<CatalogU32>>("age_max_days", &RefRange::age_max_days).optional(),
             field<Optional<Real>>("low", &RefRange::low).optional(),
             field<Optional<Real>>("high", &RefRange::high).optional(),
             field<Optional<Real>>("critical_low", &RefRange::critical_low).optional(),
             field<Optional<Real>>("critical_high", &RefRange::critical_high).optional(),
             field<Optional<Text>>("display_text", &RefRange::display_text).optional())
      .accepting_array();
}

// One compact object with every key, absent values as null.
void write_ref_range(json::Writer& w, const RefRange& r);

// Reads a parameter's "ranges": an array of objects (or of 8-value arrays).
Result<std::vector<RefRange>, JsonError> read_ref_ranges(const json::Value& v);

}  // namespace dv::catalog
