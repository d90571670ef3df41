/*
 * Joins the order, billing and result sentences into one vector, in that sequence, with no sorting
 * and no removal of duplicates.
 */
#include "dv/desktop/screen_sentences.h"

#include <span>

#include "dv/app/orders/order_sentences.h"
#include "dv/domain/billing/billing_sentences.h"
#include "dv/domain/results/result_sentences.h"

namespace dv::desktop {

std::vector<SentenceText> screen_sentences() {
  std::vector<SentenceText> all;
  // The explicit spans give the braced list one element type to loop over.
  for (std::span<const SentenceText> area : {std::span<const SentenceText>(orders::kOrderSentences),
                                             std::span<const SentenceText>(billing::kBillingSentences),
                                             std::span<const SentenceText>(results::kResultSentences)}) {
    all.insert(all.end(), area.begin(), area.end());
  }
  return all;
}

}  // namespace dv::desktop
