#pragma once
// The sibling product Tavrosk's lab test list: a JSON array of tests (or of
// bare test names) with camelCase keys, prices in rupees, GST in percent,
// ages in years and normal values as free text; and the fixed rules that
// turn one of its parameters into a catalogue parameter.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/record/json.h"
#include "dv/domain/catalog/inputs.h"

namespace dv::catalog {

// An age and sex band of a parameter.
struct TvRange {
  std::optional<std::string> sex = {};
  std::optional<double> age_min_years = {};
  std::optional<double> age_max_years = {};
  std::optional<double> normal_min = {};
  std::optional<double> normal_max = {};
  std::optional<std::string> normal_value = {};

  bool operator==(const TvRange&) const = default;
};

struct TvParam {
  std::string name = {};
  std::string unit = {};
  std::optional<std::string> normal_value = {};
  std::optional<double> normal_min = {};
  std::optional<double> normal_max = {};
  std::optional<double> critical_min = {};
  std::optional<double> critical_max = {};
  std::vector<TvRange> ranges = {};
  std::optional<std::string> formula = {};
  std::optional<std::string> remarks = {};

  bool operator==(const TvParam&) const = default;
};

struct TvTest {
  std::string name = {};
  std::optional<double> price = {};     // rupees
  std::optional<double> gst_rate = {};  // percent
  std::optional<double> tat_minutes = {};
  std::string category = {};
  std::string sample_type = {};
  std::string method = {};
  std::vector<TvParam> parameters = {};

  bool operator==(const TvTest&) const = default;
};

// Every key may be missing (the member keeps its default); the values may
// also come as an array in field order.
constexpr auto declare_record(record::Of<TvRange>) {
  using namespace record::fields;
  using namespace record::codec;
  using R = TvRange;
  return record::table<R>("TvRange", field<Optional<Text>>("sex", &R::sex).or_default(),
                          field<Optional<Real>>("ageMinYears", &R::age_min_years).or_default(),
                          field<Optional<Real>>("ageMaxYears", &R::age_max_years).or_default(),
                          field<Optional<Real>>("normalMin", &R::normal_min).or_default(),
                          field<Optional<Real>>("normalMax", &R::normal_max).or_default(),
                          field<Optional<Text>>("normalValue", &R::normal_value).or_default())
      .accepting_array();
}

constexpr auto declare_record(record::Of<TvParam>) {
  using namespace record::fields;
  using namespace record::codec;
  using P = TvParam;
  return record::table<P>("TvParam", text("name", &P::name).or_default(), text("unit", &P::unit).or_default(),
                          field<Optional<Text>>("normalValue", &P::normal_value).or_default(),
                          field<Optional<Real>>("normalMin", &P::normal_min).or_default(),
                          field<Optional<Real>>("normalMax", &P::normal_max).or_default(),
                          field<Optional<Real>>("criticalMin", &P::critical_min).or_default(),
                          field<Optional<Real>>("criticalMax", &P::critical_max).or_default(),
                          field<List<Record<TvRange>>>("ranges", &P::ranges).or_default(),
                          field<Optional<Text>>("formula", &P::formula).or_default(),
                          field<Optional<Text>>("remarks", &P::remarks).or_default())
      .accepting_array();
}

// A test as an object or array; in a list, a bare string is a test of that
// name (read_tavrosk_list).
constexpr auto declare_record(record::Of<TvTest>) {
  using namespace record::fields;
  using namespace record::codec;
  using T = TvTest;
  return record::table<T>("TvTest", text("name", &T::name).or_default(),
                          field<Optional<Real>>("price", &T::price).or_default(),
                          field<Optional<Real>>("gstRate", &T::gst_rate).or_default(),
                          field<Optional<Real>>("tatMinutes", &T::tat_minutes).or_default(),
                          text("category", &T::category).or_default(),
                          text("sampleType", &T::sample_type).or_default(),
                          text("method", &T::method).or_default(),
                          field<List<Record<TvParam>>>("parameters", &T::parameters).or_default())
      .accepting_array();
}

// The list in a file's text, or none when the text is not such a list (bad
// JSON, not an array, an element or value of the wrong type, a repeated key,
// a surplus array value). Every key may be missing; unknown keys are
// ignored; a bare string is a test of that name.
std::optional<std::vector<TvTest>> read_tavrosk_list(std::string_view text);

// Trimmed of white space, then cut to its first `limit` characters.
std::string truncate_chars(std::string_view text, std::size_t limit);

// The digits after the point of the value's shortest plain form (13.5: 1,
// 150: 0, 0.0000001: 7).
std::size_t decimals_of_value(double value);

// The characters after the first point of a run of digits and points, once
// points at both ends are removed (4.00: 2, 1.2.3: 3); none without a point.
std::optional<std::size_t> decimals_of_run(std::string_view run);

// One Tavrosk parameter as a new catalogue parameter: numeric when it has
// any limit or a formula (decimals from its limits and normal text, at most
// 3; one band per Tavrosk band, plus one for every sex and age when it has
// limits of its own or no bands), else text without ranges.
ParameterInput map_tv_param(const TvParam& p);

}  // namespace dv::catalog
