#pragma once
// How a refusal of a result sheet names its row, which the sheet reads to
// show the refusal beside that row: "{test} → …" for the completeness checks,
// "{parameter}: …" for a value or an override refused.
#include "dv/core/sentence.h"

namespace dv::results {

inline constexpr Sentence<2> kInTest{"in_test", "{test} → {problem}"};
inline constexpr Sentence<1> kNoResultYet{"no_result_yet", "{parameter} has no result yet (enter it or skip the test)"};
inline constexpr Sentence<2> kRowProblem{"row_problem", "{parameter}: {problem}"};

// The problems of a row's unit and reference override, after "{parameter}: ",
// and of a test's comment; the sheet checks the range itself before saving
// and takes a refusal to the box it is about.
inline constexpr Sentence<0> kReferenceTextTooLong{"reference_text_too_long", "reference text max 100 characters"};
inline constexpr Sentence<0> kReferenceLimitsNotNumbers{"reference_limits_not_numbers",
                                                        "reference limits must be numbers"};
inline constexpr Sentence<0> kReferenceLowAboveHigh{"reference_low_above_high", "reference low is above high"};
inline constexpr Sentence<0> kUnitTooLong{"unit_too_long", "unit max 40 characters"};
inline constexpr Sentence<1> kCommentTooLong{"comment_too_long", "{test}: comment max 500 characters"};

inline constexpr SentenceText kResultSentences[] = {
    kInTest, kNoResultYet, kRowProblem, kReferenceTextTooLong, kReferenceLimitsNotNumbers, kReferenceLowAboveHigh,
    kUnitTooLong, kCommentTooLong};

}  // namespace dv::results
