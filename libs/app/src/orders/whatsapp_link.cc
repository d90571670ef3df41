/*
 * Builds a WhatsApp link that carries a report-ready message for an order's patient, and audits
 * that it was prepared. The link is handed back as text; nothing is sent from here.
 */
#include "dv/app/orders/whatsapp_link.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/patients/patient_store.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/domain/orders/report_ready_link.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::orders {

Result<std::string> prepare_whatsapp_link(app::AppCore& app, std::string_view token, const Uuid& order_id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_print));
  return prepare_whatsapp_link(app, actor, order_id);
}

Result<std::string> prepare_whatsapp_link(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id) {
  const settings::LabSettings lab = DV_TRY(app::load_settings(app));
  auto g = DV_TRY(storage::lock_database(app.db));
  const Order order = DV_TRY(load_order(g, order_id));
  const auto patient = DV_TRY(patients::load_patient(g, order.patient_id));
  // Both numbers are passed because a patient whose WhatsApp number equals the phone is saved with
  // an empty one. With no usable number the call ends before an audit entry is written.
  auto number = whatsapp_chat_number(patient.whatsapp, patient.phone);
  if (!number) return std::unexpected(ApiError::validation(std::string(kNoWhatsappNumber)));
  {
    // Committed before the link is built, so a failed audit write means no link is returned.
    auto tx = DV_TRY(storage::Transaction::begin(g));
    DV_TRY(storage::append_audit(g, actor.user_id, "orders.whatsapp",
                                 storage::AuditEntity{storage::Table::orders, order.id}, json::Value(json::Object{})));
    DV_TRY(tx.commit());
  }
  return build_whatsapp_link(*number, compose_report_ready_message(patient.name, lab.lab_name, order.order_no));
}

}  // namespace dv::orders
