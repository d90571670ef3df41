// The Westgard rules as a table: earlier values and the run being judged, all
// against a target of mean 100 and SD 10 (z = (value - 100) / 10).
#include "dv/domain/qc/westgard.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace dv::qc {
namespace {

// Gives names in the order reported, so comparisons pin the order as well as the set.
std::vector<std::string> names(const std::vector<WestgardRule>& rules) {
  std::vector<std::string> out;
  for (WestgardRule r : rules) out.emplace_back(westgard_rule_name(r));
  return out;
}

struct Case {
  std::string what;
  std::vector<double> values;  // oldest first, the judged run last
  std::vector<std::string> broken;
  bool rejected;
};

TEST(Westgard, RulesOfTheJudgedRunAndItsHistory) {
  // Read a row through its z-scores: {122, 65} gives 2.2 and -3.5, so the newest run breaks W1_3s,
  // which replaces W1_2s, and the opposite sides break WR_4s. In {125, 125, 125, 125, 105} the
  // newest z is 0.5, which fails each window ending there. The last row leaves out W1_2s, which
  // W1_3s excludes, and WR_4s, which cannot meet W2_2s because one needs the last two runs on
  // opposite sides and the other on the same side.
  const Case cases[] = {
      {"no values", {}, {}, false},
      {"beyond 2 SD warns", {125}, {"W1_2s"}, false},
      {"beyond 3 SD rejects", {131}, {"W1_3s"}, true},
      {"exactly 3 SD is only beyond 2", {130}, {"W1_2s"}, false},
      {"exactly 2 SD is in control", {120}, {}, false},
      {"exactly -2 SD is in control", {80}, {}, false},
      {"below -3 SD", {69}, {"W1_3s"}, true},
      {"two beyond 2 SD on one side", {125, 122}, {"W1_2s", "W2_2s"}, true},
      {"two beyond 2 SD below", {78, 75}, {"W1_2s", "W2_2s"}, true},
      {"the earlier one exactly on 2 SD", {120, 125}, {"W1_2s"}, false},
      {"range low then high", {78, 125}, {"W1_2s", "WR_4s"}, true},
      {"range high then low", {122, 75}, {"W1_2s", "WR_4s"}, true},
      {"3 SD and the range together", {122, 65}, {"W1_3s", "WR_4s"}, true},
      {"3 SD on the same side as the last", {125, 135}, {"W1_3s", "W2_2s"}, true},
      {"four beyond 1 SD with the judged run within 2", {112, 115, 111, 113}, {"W4_1s"}, true},
      {"four below -1 SD", {88, 85, 89, 87}, {"W4_1s"}, true},
      {"one of four exactly on 1 SD", {112, 110, 111, 113}, {}, false},
      {"only three values never try 4-1s", {112, 115, 113}, {}, false},
      {"ten on one side", {101, 109, 105, 102, 108, 103, 104, 107, 106, 101}, {"W10x"}, true},
      {"ten below", {99, 91, 95, 98, 92, 97, 96, 93, 94, 99}, {"W10x"}, true},
      {"one of ten exactly on the mean", {101, 109, 100, 102, 108, 103, 104, 107, 106, 101}, {}, false},
      {"nine values never try 10x", {101, 109, 105, 102, 108, 103, 104, 107, 101}, {}, false},
      {"windows end with the judged run", {125, 125, 125, 125, 105}, {}, false},
      {"every rule that can meet", {111, 112, 113, 114, 115, 116, 117, 125, 122, 131},
       {"W1_3s", "W2_2s", "W4_1s", "W10x"}, true},
  };
  for (const auto& c : cases) {
    auto broken = evaluate_westgard(c.values, 100, 10);
    EXPECT_EQ(names(broken), c.broken) << c.what;
    EXPECT_EQ(rejects(broken), c.rejected) << c.what;
  }
}

TEST(Westgard, WithoutAPositiveSdNothingIsBroken) {
  // NaN is not above 0, so it is handled like 0 and -1: each z becomes 0, which is beyond no
  // limit, and even four values of 150 break nothing.
  for (double sd : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(z_scores(std::vector<double>{150, 50}, 100, sd), (std::vector<double>{0, 0}));
    EXPECT_TRUE(evaluate_westgard(std::vector<double>{150, 150, 150, 150}, 100, sd).empty());
  }
}

TEST(Westgard, AnOverflowingZStillJudges) {
  // A tiny SD makes z infinite: the run is far beyond every limit.
  auto broken = evaluate_westgard(std::vector<double>{1e300}, 0, 1e-300);
  // 1e300 / 1e-300 overflows to infinity, which still compares above 3. A single value has no
  // history, so no other rule can join.
  EXPECT_EQ(names(broken), (std::vector<std::string>{"W1_3s"}));
}

TEST(ObservedStatistics, MeanAndSampleSd) {
  EXPECT_FALSE(observed_mean_sd(std::vector<double>{}));
  EXPECT_FALSE(observed_mean_sd(std::vector<double>{100}));
  auto two = observed_mean_sd(std::vector<double>{98, 102});
  // Stops the test here if there is no result, because the next lines dereference it.
  ASSERT_TRUE(two);
  EXPECT_EQ(two->first, 100);
  // Deviations of -2 and 2 give squares summing to 8, divided by n - 1 = 1, and the root of 8 is
  // the expected value; dividing by n would give 2.
  EXPECT_EQ(two->second, 2.8284271247461903);
  auto same = observed_mean_sd(std::vector<double>{5, 5, 5});
  // Equal values give a spread of 0, not an empty result: only the count decides whether there is
  // one.
  EXPECT_EQ(same, (std::pair<double, double>{5, 0}));
}

TEST(ZScores, AgainstTheTarget) {
  // The sign is kept, since the rules depend on the side: 85 is 15 below the mean, so its z is -15
  // / 10 = -1.5.
  EXPECT_EQ(z_scores(std::vector<double>{85, 100, 125}, 100, 10), (std::vector<double>{-1.5, 0, 2.5}));
}

}  // namespace
}  // namespace dv::qc
