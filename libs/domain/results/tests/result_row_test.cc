/*
 * Checks that flag names and flag values convert both ways, and that worst_flag picks the most
 * severe flag among a set of rows, taking the later one on a tie.
 */
#include "dv/domain/results/result_row.h"

#include <gtest/gtest.h>

namespace dv::results {
namespace {

TEST(FlagText, EveryFlagReadsBackAndOthersAreRefused) {
  // Flag values must run without gaps from 0 up to none; one placed after none would go untested
  // here.
  for (int i = 0; i <= static_cast<int>(Flag::none); ++i) {
    auto f = static_cast<Flag>(i);
    EXPECT_EQ(parse_flag(flag_name(f)).value(), f);
  }
  EXPECT_EQ(parse_flag("Normal").error(),
            "flag unknown variant `Normal`, expected one of `normal`, `low`, `high`, `critical_low`, "
            "`critical_high`, `abnormal`, `none`");
  EXPECT_FALSE(parse_flag(""));
}

TEST(WorstFlag, HighestSeverityAndTheLastAmongEquals) {
  auto worst = [](std::initializer_list<Flag> flags) {
    std::vector<ResultRow> rows;
    for (Flag f : flags) {
      ResultRow r;
      r.flag = f;
      rows.push_back(r);
    }
    // Pointers are taken only once rows is full, because push_back may move the elements.
    std::vector<const ResultRow*> ptrs;
    for (const auto& r : rows) ptrs.push_back(&r);
    return worst_flag(ptrs);
  };
  EXPECT_EQ(worst({Flag::normal, Flag::critical_high, Flag::high}), Flag::critical_high);
  EXPECT_EQ(worst({Flag::low, Flag::high}), Flag::high);
  EXPECT_EQ(worst({Flag::high, Flag::low}), Flag::low);
  EXPECT_EQ(worst({Flag::none, Flag::normal, Flag::none}), Flag::normal);
  EXPECT_EQ(worst({}), Flag::none);
}

}  // namespace
}  // namespace dv::results
