#pragma once
// Judging a control run against its material's target: z-scores and the six
// Westgard rules, and the observed statistics of a series of runs.
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::qc {

enum class WestgardRule { W1_2s, W1_3s, W2_2s, WR_4s, W4_1s, W10x };

// "W1_2s", "W1_3s", "W2_2s", "WR_4s", "W4_1s", "W10x": how a rule is sent
// and stored.
std::string_view westgard_rule_name(WestgardRule rule);

// (value - mean) / sd for each value, in order; every z is 0 when sd is not
// positive.
std::vector<double> z_scores(std::span<const double> values, double mean, double sd);

// The rules broken by the last of `values` (oldest first, the run being
// judged last), each at most once, in the order [W1_3s or W1_2s], W2_2s,
// WR_4s, W4_1s, W10x. Comparisons are strict: a z exactly on a limit is not
// beyond it.
std::vector<WestgardRule> evaluate_westgard(std::span<const double> values, double mean, double sd);

// A run is rejected by any broken rule except W1_2s, which only warns.
bool rejects(std::span<const WestgardRule> broken);

// The mean and the sample SD (n - 1) of the values; none below two values.
std::optional<std::pair<double, double>> observed_mean_sd(std::span<const double> values);

}  // namespace dv::qc
