#pragma once
// How a refusal of a result sheet names its row, which the sheet reads to
// show the refusal beside that row: "{test} → …" for the completeness checks,
// "{parameter}: …" for a value or an override refused.
#include "dv/core/sentence.h"

namespace dv::results {

inline constexpr Sentence<2> kInTest{"in_test", "{test} → {problem}"};
inline constexpr Sentence<1> kNoResultYet{"no_result_yet", "{parameter} has no result yet (enter it or skip the test)"};
inline constexpr Sentence<2> kRowProblem{"row_problem", "{parameter}: {problem}"};

inline constexpr SentenceText kResultSentences[] = {kInTest, kNoResultYet, kRowProblem};

}  // namespace dv::results
