// The handover of a finished report: mark_delivered and mark_undelivered.

#include "dv/app/auth/session_check.h"
#include "dv/app/order_records/invoices.h"
#include "dv/app/order_records/payments.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/orders/order_sentences.h"
#include "dv/app/orders/status_moves.h"
#include "dv/core/unicode.h"
#include "dv/domain/billing/money.h"
#include "dv/domain/orders/edit_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::orders {
namespace {

using storage::Table;

storage::AuditEntity order_entity(const Uuid& id) { return {Table::orders, id}; }

// What the patient still owes on the order: the invoice's total less what
// was paid, plus what was refunded. Nothing without an invoice.
Result<std::int64_t, StoreError> amount_due(storage::DatabaseGuard& g, const Uuid& order_id) {
  const auto invoice = DV_TRY(billing::load_invoice(g, order_id));
  if (!invoice) return 0;
  const auto payments = DV_TRY(billing::load_payments(g, invoice->id));
  // With a total of 50000, payments of 30000 and a refund of 5000, the patient owes 50000 - 30000
  // + 5000 = 25000. A failed read goes back as a StoreError and is not taken for a debt of 0.
  const billing::Balance balance = DV_TRY(billing::compute_balance(invoice->totals.grand_total, payments));
  return balance.due;
}

// Marks the given orders in one transaction: any early return leaves before tx.commit(), so one
// refused order holds back the whole batch. The result counts the orders newly marked: three ids
// with one already handed over give 2, and an empty list gives 0. Expects the reason already
// trimmed.
Result<std::int64_t> run_mark_delivered(storage::DatabaseGuard& g, const auth::Actor& actor,
                                        const std::vector<Uuid>& ids, const std::optional<std::string>& due_reason,
                                        std::int64_t now) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  std::int64_t marked = 0;
  for (const Uuid& id : ids) {
    const Order order = DV_TRY(load_order(g, id));
    if (order.status != OrderStatus::completed) {
      return std::unexpected(ApiError::validation("Order " + order.order_no + " is not completed yet"));
    }
    // An order handed over before keeps its first time and note. This also covers an id listed
    // twice: the second load_order reads the row updated earlier in the loop, so it is neither
    // counted nor audited again.
    if (order.delivered_at) continue;
    const std::int64_t due = DV_TRY(amount_due(g, id));
    storage::Columns columns{{"delivered_at", now}};
    json::Value detail(json::Object{});
    // A balance of zero or below needs no reason, and a given one is then kept out of both the row
    // and the audit entry. With money owed, a reason of four characters such as "paid" is refused,
    // while five such as "later" pass.
    if (due >= 1) {
      if (!due_reason || char_count(*due_reason) < 5) {
        // The rupees and paise of a positive amount: format_money's text.
        return std::unexpected(ApiError::validation(kStillDue(billing::format_money(due), order.order_no)));
      }
      columns.push_back({"handover_due", due});
      columns.push_back({"handover_note", *due_reason});
      detail.set("due", due);
      detail.set("reason", *due_reason);
    }
    // No expected version is passed, unlike in run_mark_undelivered: the caller's list carries
    // only ids.
    DV_TRY(storage::update_row(g, Table::orders, actor.writer, id, std::nullopt, columns));
    DV_TRY(storage::append_audit(g, actor.user_id, "orders.delivered", order_entity(id), std::move(detail)));
    ++marked;
  }
  DV_TRY(tx.commit());
  return marked;
}

Result<void> run_mark_undelivered(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                  std::int64_t version, const std::string& reason) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Order order = DV_TRY(load_order(g, order_id));
  // The dereference of delivered_at in the audit detail below relies on this test.
  if (!order.delivered_at) return std::unexpected(ApiError::validation("This report isn't marked collected"));
  // The three columns are cleared together because a later handover writes the due and the note
  // only when money is owed; old ones would otherwise stay beside the new time.
  DV_TRY(storage::update_row(g, Table::orders, actor.writer, order_id, version,
                             {{"delivered_at", db::Null{}}, {"handover_due", db::Null{}}, {"handover_note", db::Null{}}}));
  // The order was read before the update, so it still holds the values just cleared, and the audit
  // entry keeps them.
  json::Value detail(json::Object{});
  detail.set("handover_due", order.handover_due ? json::Value(*order.handover_due) : json::Value(nullptr));
  detail.set("handover_note", order.handover_note ? json::Value(*order.handover_note) : json::Value(nullptr));
  detail.set("reason", reason);
  detail.set("was_delivered_at", *order.delivered_at);
  DV_TRY(storage::append_audit(g, actor.user_id, "orders.undelivered", order_entity(order_id), std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace

Result<std::int64_t> mark_delivered(app::AppCore& app, std::string_view token, const std::vector<Uuid>& ids,
                                    const std::optional<std::string>& due_reason) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_print));
  return mark_delivered(app, actor, ids, due_reason);
}

Result<std::int64_t> mark_delivered(app::AppCore& app, const auth::Actor& actor, std::vector<Uuid> ids,
                                    std::optional<std::string> due_reason) {
  std::optional<std::string> reason;
  // Blank text becomes no reason at all, and trimming comes first so that spaces don't count
  // towards the five characters.
  if (due_reason && !trim(*due_reason).empty()) reason = std::string(trim(*due_reason));
  // One clock reading serves the whole batch, so the orders marked in one call share the same
  // delivered_at.
  const std::int64_t now = app.clock.now_ms();
  auto g = DV_TRY(storage::lock_database(app.db));
  return run_mark_delivered(g, actor, ids, reason, now);
}

Result<void> mark_undelivered(app::AppCore& app, std::string_view token, const Uuid& order_id,
                              std::int64_t version, std::string_view reason) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_print));
  const std::string trimmed = DV_TRY(check_edit_reason(reason));
  auto g = DV_TRY(storage::lock_database(app.db));
  return run_mark_undelivered(g, actor, order_id, version, trimmed);
}

Result<OrderDetail> mark_undelivered(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                     std::string reason) {
  const std::string trimmed = DV_TRY(check_edit_reason(reason));
  {
    // The guard ends with this block because load_order_detail takes the database lock itself.
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(run_mark_undelivered(g, actor, id, version, trimmed));
  }
  return load_order_detail(app, id);
}

}  // namespace dv::orders
