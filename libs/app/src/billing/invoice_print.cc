/*
 * Gathers what a printed invoice shows, the order's detail and the lab settings, and records the
 * print in the audit trail. The token version requires the billing write permission and hands over
 * to the actor version.
 */
#include "dv/app/billing/invoice_print.h"

#include "dv/app/billing/billing_commands.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::billing {

Result<InvoicePrint> invoice_print(app::AppCore& app, std::string_view token, const Uuid& order_id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::billing_write));
  return invoice_print(app, actor, order_id);
}

Result<InvoicePrint> invoice_print(app::AppCore& app, const auth::Actor& actor, Uuid order_id) {
  InvoicePrint out;
  out.detail = DV_TRY(orders::load_order_detail(app, order_id));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    DV_TRY(storage::append_audit(g, actor.user_id, "billing.invoice_print",
                                 storage::AuditEntity{storage::Table::orders, order_id}, json::Value(json::Object{})));
    DV_TRY(tx.commit());
  }
  // The audit entry is already committed here, so a failed settings load returns an error but
  // leaves the print on the trail.
  out.lab = DV_TRY(app::load_settings(app));
  return out;
}

}  // namespace dv::billing
