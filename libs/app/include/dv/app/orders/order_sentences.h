#pragma once
// The booking's and the handover's refusals that the screens word too: the
// new-order screen refuses an empty order and a test on two lines as booking
// does, and the board asks for a reason when a handover answers money due.
#include "dv/core/sentence.h"

namespace dv::orders {

inline constexpr Sentence<0> kAddAtLeastOneTest{"add_at_least_one_test", "Add at least one test"};
// A test added on its own line beside a package that brings it, either way round.
inline constexpr Sentence<2> kAlreadyIncluded{"already_included",
                                              "{test} is already included in {line} — remove the separate {test} test"};
// A test that two packages bring.
inline constexpr Sentence<3> kInBoth{"in_both", "{test} is in both {first} and {second} — it would be billed twice"};
// The due as format_money writes it.
inline constexpr Sentence<2> kStillDue{
    "still_due", "₹{amount} is still due on {order} — collect it, or give a reason (5+ characters) to hand over unpaid"};

inline constexpr SentenceText kOrderSentences[] = {kAddAtLeastOneTest, kAlreadyIncluded, kInBoth, kStillDue};

}  // namespace dv::orders
