/*
 * Fetches what an invoice print needs for one order, leaving the token to the billing module.
 */
#include "dv/app/billing/invoice_print.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/billing_commands.h"

namespace dv::desktop {

Result<billing::InvoicePrint> invoice_print(AppState& app, std::string token, Uuid order_id) {
  return billing::invoice_print(app, token, order_id);
}

}  // namespace dv::desktop
