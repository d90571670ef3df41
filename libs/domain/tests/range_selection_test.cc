/*
 * Checks which reference band pick_reference_range chooses for a sex and an age in days. Each case
 * lists bands in order and names the index that must win, so order matters only where two bands
 * tie. The cases fix the precedence: a band must apply first, then a band for the patient's own
 * sex beats an any-sex one, then the narrower age window wins, then the earlier band.
 */
#include "dv/domain/catalog/range_selection.h"

#include <gtest/gtest.h>

namespace dv::catalog {
namespace {

// Sets only the fields the choice is tested on. The window is half-open: from 0 to 365 covers day
// 364 but not 365, and an absent upper end leaves it open.
RefRange band(std::optional<Sex> sex, std::uint32_t from, std::optional<std::uint32_t> to) {
  RefRange r;
  r.sex = sex;
  r.age_min_days = from;
  r.age_max_days = to;
  return r;
}

constexpr auto kAny = std::nullopt;
// The largest 32-bit age. A band ending here still excludes it, so only an open-ended band can
// match.
constexpr std::uint32_t kMaxAge = 4294967295u;

// The index of the chosen band, or -1.
int pick(const std::vector<RefRange>& bands, Sex sex, std::uint32_t age) {
  const RefRange* r = pick_reference_range(bands, sex, age);
  // The subtraction is valid only because the result points into the same vector that was passed
  // in.
  return r ? static_cast<int>(r - bands.data()) : -1;
}

TEST(RangeSelection, Choice) {
  struct Case {
    const char* what;
    std::vector<RefRange> bands;
    Sex sex;
    std::uint32_t age;
    int chosen;
  };
  for (const auto& c : {
           Case{"no bands", {}, Sex::Male, 100, -1},
           Case{"none applies", {band(Sex::Female, 0, {}), band(kAny, 0, 10)}, Sex::Male, 100, -1},
           Case{"female band for a woman", {band(kAny, 0, {}), band(Sex::Female, 0, {})}, Sex::Female, 9000, 1},
           Case{"any-sex band for a man", {band(kAny, 0, {}), band(Sex::Female, 0, {})}, Sex::Male, 9000, 0},
           Case{"sex beats a narrower any-sex band", {band(Sex::Male, 0, {}), band(kAny, 100, 200)}, Sex::Male, 150, 0},
           Case{"a later sex band replaces any-sex", {band(kAny, 100, 200), band(Sex::Male, 0, {})}, Sex::Male, 150, 1},
           Case{"narrower window of any sex", {band(kAny, 0, 6570), band(kAny, 4380, {})}, Sex::Male, 5000, 0},
           Case{"narrower open window", {band(kAny, 0, {}), band(kAny, 6570, {})}, Sex::Female, 7000, 1},
           Case{"narrower window of the sex", {band(Sex::Male, 0, {}), band(Sex::Male, 6570, 9000)}, Sex::Male, 7000, 1},
           Case{"equal spans keep the earlier", {band(kAny, 0, 100), band(kAny, 50, 150)}, Sex::Male, 60, 0},
           Case{"lower bound inclusive", {band(kAny, 365, {})}, Sex::Male, 365, 0},
           Case{"upper bound exclusive", {band(kAny, 0, 365)}, Sex::Male, 365, -1},
           Case{"inverted window never applies", {band(kAny, 400, 300)}, Sex::Male, 350, -1},
           Case{"other only gets any-sex or other", {band(Sex::Male, 0, {}), band(Sex::Female, 0, {}), band(kAny, 0, {})},
                Sex::Other, 10, 2},
           Case{"other band for other", {band(kAny, 0, {}), band(Sex::Other, 0, {})}, Sex::Other, 10, 1},
           Case{"oldest age", {band(kAny, 0, kMaxAge), band(kAny, 0, {})}, Sex::Male, kMaxAge, 1},
       }) {
    EXPECT_EQ(pick(c.bands, c.sex, c.age), c.chosen) << c.what;
  }
}

}  // namespace
}  // namespace dv::catalog
