/*
 * Takes a payment or gives a refund against an order's invoice and returns the order's fresh
 * detail. The three entry points meet in move_money, which trims the texts, demands a reason for a
 * refund and holds the database lock while write_money_row runs one transaction. That loads the
 * invoice and its payments, checks the amount against the balance, and writes the payment row with
 * its audit entry. Only record_payment checks a permission; add_payment and refund leave that to
 * their caller.
 */
#include "dv/app/billing/record_payment.h"

#include <string>

#include "dv/app/auth/session_check.h"
#include "dv/app/billing/billing_commands.h"
#include "dv/app/order_records/invoices.h"
#include "dv/app/order_records/payments.h"
#include "dv/app/orders/load_order.h"
#include "dv/core/unicode.h"
#include "dv/domain/billing/billing_sentences.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::billing {
namespace {

// The actor and the order id are references, so a MoneyRow must not outlive the arguments it was
// built from; the two texts are its own trimmed copies.
struct MoneyRow {
  const auth::Actor& actor;
  const Uuid& order_id;
  std::int64_t amount;
  PaymentMode mode;
  std::string reference;
  std::string reason;
  MoneyMove move;
};

// The balance is read and the new row written in one transaction under the caller's lock, so
// another payment through that lock cannot slip in between. The commit comes last, after the audit
// entry, and an error return skips it.
Result<void, StoreError> write_money_row(storage::DatabaseGuard& g, const MoneyRow& m) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const bool refund = m.move == MoneyMove::refund;
  // A refund skips this check, so money taken before an order was cancelled can still be given
  // back.
  if (!refund) {
    const orders::Order order = DV_TRY(orders::load_order(g, m.order_id));
    if (order.status == orders::OrderStatus::cancelled) {
      return std::unexpected(
          DomainError::invalid("This order is cancelled — its bill is void, so no payment can be taken"));
    }
  }
  const auto invoice = DV_TRY(load_invoice(g, m.order_id));
  if (!invoice) return std::unexpected(StoreError::not_found("invoice"));
  const auto payments = DV_TRY(load_payments(g, invoice->id));
  const Balance balance = DV_TRY(compute_balance(invoice->totals.grand_total, payments));
  if (refund) {
    DV_TRY(check_refund_amount(m.amount, balance.paid, balance.refunded));
  } else {
    DV_TRY(check_payment_amount(m.amount, balance));
  }
  const std::int64_t at = g.clock().now_ms();
  const Uuid payment_id = DV_TRY(insert_payment(g, m.actor.writer, invoice->id, refund ? "refund" : "payment",
                                                m.amount, m.mode, m.reference, m.reason, at));
  // The reference and the reason stay in the row; the trail names only the money.
  json::Value detail(json::Object{});
  detail.set("amount", m.amount);
  detail.set("mode", std::string(payment_mode_text(m.mode)));
  DV_TRY(storage::append_audit(g, m.actor.user_id, refund ? "billing.refund" : "billing.payment",
                               storage::AuditEntity{storage::Table::payments, payment_id}, std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

// The body both commands share, after the session and permission checks.
Result<orders::OrderDetail> move_money(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id,
                                       std::int64_t amount, PaymentMode mode, std::string_view reference,
                                       std::string_view reason, MoneyMove move) {
  const bool refund = move == MoneyMove::refund;
  const std::string_view trimmed_reason = trim(reason);
  // The length is counted in characters after trimming, so spaces cannot fill it up: "  ok  "
  // counts as 2 and is refused. This comes before the lock, so a refused refund does not touch the
  // database.
  if (refund && char_count(trimmed_reason) < 5) {
    return std::unexpected(ApiError::validation(kRefundReason()));
  }
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(write_money_row(g, MoneyRow{actor, order_id, amount, mode, std::string(trim(reference)),
                                       std::string(trimmed_reason), move}));
  }
  // The lock is not re-entrant: the detail takes it afresh.
  return orders::load_order_detail(app, order_id);
}

}  // namespace

Result<orders::OrderDetail> record_payment(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                           std::int64_t amount, PaymentMode mode, std::string_view reference,
                                           std::string_view reason, MoneyMove move) {
  // The permission follows the move: the right to take money does not by itself allow giving it
  // back.
  const auth::Actor actor = DV_TRY(auth::require_permission(
      app, token, move == MoneyMove::refund ? auth::Permission::billing_refund : auth::Permission::billing_write));
  return move_money(app, actor, order_id, amount, mode, reference, reason, move);
}

Result<orders::OrderDetail> add_payment(app::AppCore& app, const auth::Actor& actor, Uuid order_id,
                                        std::int64_t amount, PaymentMode mode, std::string reference) {
  return move_money(app, actor, order_id, amount, mode, reference, "", MoneyMove::payment);
}

Result<orders::OrderDetail> refund(app::AppCore& app, const auth::Actor& actor, Uuid order_id, std::int64_t amount,
                                   PaymentMode mode, std::string reason) {
  // A refund made this way carries no reference, and its reason must still pass the length check
  // in move_money.
  return move_money(app, actor, order_id, amount, mode, "", reason, MoneyMove::refund);
}

}  // namespace dv::billing
