/*
 * Turns a series of control values into z-scores and reports which rules the newest one breaks.
 * evaluate_westgard scales the whole series, judges the last z alone, then looks back over two,
 * four and ten runs as far as the history allows; rejects works on the list it returns.
 * observed_mean_sd stands apart and uses the raw values.
 */
#include "dv/domain/qc/westgard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace dv::qc {
namespace {

// Indexed by the enumerator's value, so the order must follow WestgardRule.
constexpr std::array<std::string_view, 6> kNames{"W1_2s", "W1_3s", "W2_2s", "WR_4s", "W4_1s", "W10x"};

// The last `count` z-scores all above `limit`, or all below -limit.
bool last_beyond_same_side(std::span<const double> z, std::size_t count, double limit) {
  // last() requires count to be at most z.size(), so callers compare n first.
  auto window = z.last(count);
  return std::ranges::all_of(window, [&](double v) { return v > limit; }) ||
         std::ranges::all_of(window, [&](double v) { return v < -limit; });
}

}  // namespace

std::string_view westgard_rule_name(WestgardRule rule) { return kNames[static_cast<std::size_t>(rule)]; }

std::vector<double> z_scores(std::span<const double> values, double mean, double sd) {
  std::vector<double> z(values.size(), 0.0);
  // Written as a negation so that a NaN sd also leaves here with zeros.
  if (!(sd > 0)) return z;
  for (std::size_t i = 0; i < values.size(); ++i) z[i] = (values[i] - mean) / sd;
  return z;
}

std::vector<WestgardRule> evaluate_westgard(std::span<const double> values, double mean, double sd) {
  std::vector<WestgardRule> broken;
  const std::vector<double> z = z_scores(values, mean, sd);
  const std::size_t n = z.size();
  if (n == 0) return broken;

  const double newest = z[n - 1];
  if (std::fabs(newest) > 3) {
    broken.push_back(WestgardRule::W1_3s);
  } else if (std::fabs(newest) > 2) {
    broken.push_back(WestgardRule::W1_2s);
  }
  if (n >= 2) {
    const double before = z[n - 2];
    if (last_beyond_same_side(z, 2, 2)) broken.push_back(WestgardRule::W2_2s);
    // Both runs must be beyond 2, on opposite sides: z-scores of 1.9 and -2.5 are 4.4 apart and
    // still do not count.
    if ((before > 2 && newest < -2) || (before < -2 && newest > 2)) broken.push_back(WestgardRule::WR_4s);
  }
  if (n >= 4 && last_beyond_same_side(z, 4, 1)) broken.push_back(WestgardRule::W4_1s);
  // With a limit of 0, a single value equal to the mean breaks the chain.
  if (n >= 10 && last_beyond_same_side(z, 10, 0)) broken.push_back(WestgardRule::W10x);
  return broken;
}

bool rejects(std::span<const WestgardRule> broken) {
  return std::ranges::any_of(broken, [](WestgardRule r) { return r != WestgardRule::W1_2s; });
}

std::optional<std::pair<double, double>> observed_mean_sd(std::span<const double> values) {
  if (values.size() < 2) return std::nullopt;
  const double n = static_cast<double>(values.size());
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / n;
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::pair{mean, std::sqrt(squares / (n - 1))};
}

}  // namespace dv::qc
