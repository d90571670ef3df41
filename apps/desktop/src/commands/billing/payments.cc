/*
 * Records payments and refunds through one billing call, told apart by the MoneyMove argument.
 */
#include "dv/app/billing/record_payment.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/billing_commands.h"

namespace dv::desktop {

// A payment carries a reference, so the reason is passed empty.
Result<orders::OrderDetail> add_payment(AppState& app, std::string token, Uuid order_id, std::int64_t amount,
                                        billing::PaymentMode mode, std::string reference) {
  return billing::record_payment(app, token, order_id, amount, mode, reference, "", billing::MoneyMove::payment);
}

// The reverse of add_payment: the reason is filled and the reference empty. The amount is passed
// with its sign unchanged.
Result<orders::OrderDetail> refund(AppState& app, std::string token, Uuid order_id, std::int64_t amount,
                                   billing::PaymentMode mode, std::string reason) {
  return billing::record_payment(app, token, order_id, amount, mode, "", reason, billing::MoneyMove::refund);
}

}  // namespace dv::desktop
