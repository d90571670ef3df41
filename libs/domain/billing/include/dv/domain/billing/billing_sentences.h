#pragma once
// The bill's and the refund's refusals that the screens word too: the
// new-order screen checks its discount as the bill does, and the refund
// dialog checks the amount and reason before asking to confirm.
#include "dv/core/sentence.h"

namespace dv::billing {

inline constexpr Sentence<0> kNegativeLine{"negative_line", "line amount cannot be negative"};
inline constexpr Sentence<0> kBadDiscount{"bad_discount", "discount must be between 0 and the bill amount"};
inline constexpr Sentence<0> kRefundReason{"refund_reason", "Give a refund reason (5+ characters)"};
inline constexpr Sentence<0> kRefundNotPositive{"refund_not_positive", "refund must be more than zero"};
// Both amounts as format_money writes them.
inline constexpr Sentence<2> kRefundOverRefundable{"refund_over_refundable",
                                                   "refund {amount} is more than the refundable {refundable}"};

inline constexpr SentenceText kBillingSentences[] = {kNegativeLine, kBadDiscount, kRefundReason, kRefundNotPositive,
                                                     kRefundOverRefundable};

}  // namespace dv::billing
