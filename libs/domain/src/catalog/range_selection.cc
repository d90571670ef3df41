#include "dv/domain/catalog/range_selection.h"

#include <limits>

namespace dv::catalog {
namespace {

bool applies(const RefRange& r, Sex sex, std::uint32_t age_days) {
  if (r.sex && *r.sex != sex) return false;
  return r.age_min_days <= age_days && (!r.age_max_days || age_days < *r.age_max_days);
}

// Width of the age window; an open window reaches the largest age. Wraps like
// the unsigned arithmetic it is (such a band never applies).
std::uint32_t span(const RefRange& r) {
  return r.age_max_days.value_or(std::numeric_limits<std::uint32_t>::max()) - r.age_min_days;
}

}  // namespace

const RefRange* pick_reference_range(const std::vector<RefRange>& bands, Sex sex, std::uint32_t age_days) {
  const RefRange* best = nullptr;
  for (const auto& band : bands) {
    if (!applies(band, sex, age_days)) continue;
    if (!best) {
      best = &band;
    } else if (!best->sex && band.sex) {
      best = &band;
    } else if (best->sex.has_value() == band.sex.has_value() && span(band) < span(*best)) {
      best = &band;
    }
  }
  return best;
}

}  // namespace dv::catalog
