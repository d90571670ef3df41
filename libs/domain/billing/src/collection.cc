/*
 * Folds the per-mode takings into one net figure and one refund figure, using the bill's checked
 * arithmetic.
 */
#include "dv/domain/billing/collection.h"

#include "dv/domain/billing/bill.h"

namespace dv::billing {

Result<std::int64_t, DomainError> net_of_modes(const std::vector<ModeTotal>& by_mode) {
  std::int64_t net = 0;
  // Payments go in before the same mode's refunds come off, and each step is checked, not just the
  // final net.
  for (const auto& m : by_mode) net = DV_TRY(sub_money(DV_TRY(add_money(net, m.payments)), m.refunds));
  return net;
}

Result<std::int64_t, DomainError> refunds_of_modes(const std::vector<ModeTotal>& by_mode) {
  std::int64_t sum = 0;
  for (const auto& m : by_mode) sum = DV_TRY(add_money(sum, m.refunds));
  return sum;
}

}  // namespace dv::billing
