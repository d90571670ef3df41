/*
 * Changes an order after it was placed: cancels or restores one of its tests, or sets its
 * discount, and brings the invoice into line. The public functions come in pairs, one starting
 * from a session token and one from an actor that also returns the fresh detail; both go through
 * an apply_ function, which checks the input and takes the lock, to a run_ function, which holds
 * the transaction. Inside it the order's version is raised, the rows are changed,
 * rebuild_order_bill works the bill out again from the stored rows, and an audit entry is written
 * before the commit.
 */
#include "dv/app/orders/order_edits.h"

#include <algorithm>

#include "dv/app/auth/session_check.h"
#include "dv/app/order_records/invoices.h"
#include "dv/app/order_records/payments.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/order_records/order_loaders.h"
#include "dv/domain/billing/bill.h"
#include "dv/domain/billing/money.h"
#include "dv/domain/orders/edit_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::orders {
namespace {

using storage::Table;

storage::AuditEntity order_entity(const Uuid& id) { return {Table::orders, id}; }

json::Value optional_int(const std::optional<std::int64_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); }
json::Value optional_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

// The result points into the given vector, which must outlive it; null means no test has that id.
const OrderTest* find_test(const std::vector<OrderTest>& tests, const Uuid& id) {
  auto it = std::ranges::find_if(tests, [&](const OrderTest& t) { return t.id == id; });
  return it == tests.end() ? nullptr : &*it;
}

// Raises the order's version, the guard against edits from a stale screen.
Result<void, StoreError> touch_order(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                     std::int64_t version) {
  return storage::update_row(g, Table::orders, actor.writer, order_id, version, {});
}

// Cancels one live test and bills the order again, in a single transaction. The test is looked up
// among the live ones first, and the cancelled ones are read only to tell a repeated cancel from
// an unknown id.
Result<void, StoreError> run_cancel_test(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                         std::int64_t version, const Uuid& order_test_id,
                                         const std::string& reason) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Order order = DV_TRY(load_order(g, order_id));
  DV_TRY(check_order_editable(order.status));
  const auto live = DV_TRY(load_order_tests(g, order_id, TestFilter::live));
  const OrderTest* test = find_test(live, order_test_id);
  if (!test) {
    const auto cancelled = DV_TRY(load_order_tests(g, order_id, TestFilter::cancelled));
    if (find_test(cancelled, order_test_id)) {
      return std::unexpected(DomainError::invalid("This test is already cancelled"));
    }
    return std::unexpected(StoreError::not_found("order test"));
  }
  // The test was found among the live ones, so a size of 1 means it is the last, and cancelling it
  // would leave an order with no tests.
  if (live.size() == 1) {
    return std::unexpected(DomainError::invalid("This is the only test left — cancel the whole order instead"));
  }
  // The order_tests row is updated without a version of its own, so the version test on the order
  // stands for its tests and its bill too.
  DV_TRY(touch_order(g, actor, order_id, version));
  DV_TRY(storage::update_row(g, Table::order_tests, actor.writer, order_test_id, std::nullopt,
                             {{"cancelled_at", g.clock().now_ms()},
                              {"cancelled_by", actor.user_id},
                              {"cancel_reason", reason}}));
  // Has to follow the update above: the rebuild reads the live tests from the database and would
  // otherwise still bill this one.
  const BillRebuild bill = DV_TRY(rebuild_order_bill(g, actor, order_id, std::nullopt));
  json::Value detail(json::Object{});
  detail.set("discount_capped_from", optional_int(bill.discount_capped_from));
  detail.set("package", test->line_kind == "package" ? json::Value(test->line_description) : json::Value(nullptr));
  detail.set("reason", reason);
  // What was paid beyond the new total: 80000 paid against 50000 gives 30000, while 30000 paid
  // against 50000 gives 0, not a negative refund.
  detail.set("refund_due", std::max<std::int64_t>(bill.paid_net - bill.total_after, 0));
  detail.set("test", test->test_name);
  detail.set("total_after", bill.total_after);
  detail.set("total_before", bill.total_before);
  DV_TRY(storage::append_audit(g, actor.user_id, "orders.cancel_test", order_entity(order_id), std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

Result<void, StoreError> run_restore_test(storage::DatabaseGuard& g, const auth::Actor& actor,
                                          const Uuid& order_id, std::int64_t version, const Uuid& order_test_id) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Order order = DV_TRY(load_order(g, order_id));
  DV_TRY(check_order_editable(order.status));
  const auto cancelled = DV_TRY(load_order_tests(g, order_id, TestFilter::cancelled));
  const OrderTest* test = find_test(cancelled, order_test_id);
  // Only the cancelled tests are searched, so a live test and an unknown id get the same answer.
  if (!test) return std::unexpected(DomainError::invalid("This test isn't cancelled"));
  DV_TRY(touch_order(g, actor, order_id, version));
  DV_TRY(storage::update_row(g, Table::order_tests, actor.writer, order_test_id, std::nullopt,
                             {{"cancelled_at", db::Null{}}, {"cancelled_by", db::Null{}}, {"cancel_reason", db::Null{}}}));
  // The rebuild starts from the discount now on the invoice, so one that an earlier cancel capped
  // from 50000 to 30000 is not raised again when the test comes back.
  const BillRebuild bill = DV_TRY(rebuild_order_bill(g, actor, order_id, std::nullopt));
  json::Value detail(json::Object{});
  detail.set("test", test->test_name);
  detail.set("total_after", bill.total_after);
  detail.set("total_before", bill.total_before);
  // The test was read before its columns were cleared, so the old reason is still at hand.
  detail.set("was_reason", optional_text(test->cancel_reason));
  DV_TRY(storage::append_audit(g, actor.user_id, "orders.restore_test", order_entity(order_id), std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

// Refuses only a cancelled order and doesn't ask check_order_editable, unlike the two test edits.
// The version is tested before the limits on the amount, so those are judged for a caller whose
// screen is current.
Result<void, StoreError> run_edit_discount(storage::DatabaseGuard& g, const auth::Actor& actor,
                                           const Uuid& order_id, std::int64_t version, const NewDiscount& wanted) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Order order = DV_TRY(load_order(g, order_id));
  if (order.status == OrderStatus::cancelled) {
    return std::unexpected(DomainError::invalid("This order is cancelled — its bill is void"));
  }
  const auto invoice = DV_TRY(billing::load_invoice(g, order_id));
  if (!invoice) return std::unexpected(StoreError::not_found("invoice"));
  const std::int64_t before = invoice->totals.discount;
  // Nothing changes: no version test, no entry.
  if (wanted.amount == before && wanted.reason == invoice->discount_reason) {
    DV_TRY(tx.commit());
    return {};
  }
  DV_TRY(touch_order(g, actor, order_id, version));
  if (wanted.amount > invoice->totals.subtotal) {
    return std::unexpected(DomainError::invalid(
        "Discount can't be more than the bill (₹" + billing::format_money(invoice->totals.subtotal) + ")"));
  }
  const BillRebuild bill = DV_TRY(rebuild_order_bill(g, actor, order_id, wanted));
  // Tested after the rebuild because it needs the new total; the early return leaves the rewritten
  // invoice uncommitted. Only a raised discount is refused: with 90000 paid, one that brings the
  // total to 80000 fails, but lowering a discount passes even if the total stays below what was
  // paid.
  if (wanted.amount > before && bill.total_after < bill.paid_net) {
    return std::unexpected(DomainError::invalid(
        "₹" + billing::format_money(bill.paid_net) +
        " is already paid — the bill can't be discounted below that. Refund the patient instead."));
  }
  json::Value detail(json::Object{});
  detail.set("from", before);
  detail.set("reason", wanted.reason);
  detail.set("to", wanted.amount);
  detail.set("total_after", bill.total_after);
  detail.set("total_before", bill.total_before);
  DV_TRY(storage::append_audit(g, actor.user_id, "billing.discount", order_entity(order_id), std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace

// Any kind other than "refund" is added, so payments of 50000 and 20000 with a refund of 10000
// give 60000. The first sum that fails ends the walk with its error, and no payments give 0.
Result<std::int64_t, DomainError> net_paid(const std::vector<billing::Payment>& payments) {
  std::int64_t net = 0;
  for (const auto& p : payments) {
    net = DV_TRY(p.kind == "refund" ? billing::sub_money(net, p.amount) : billing::add_money(net, p.amount));
  }
  return net;
}

// Works out the invoice from the order's lines and live tests as stored, and saves it. It opens no
// transaction, so the caller must have one open and must have changed the test rows already. The
// returned BillRebuild gives the caller the old and new totals and the net payments for its checks
// and audit entry.
Result<BillRebuild, StoreError> rebuild_order_bill(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                   const Uuid& order_id,
                                                   const std::optional<NewDiscount>& new_discount) {
  const auto invoice = DV_TRY(billing::load_invoice(g, order_id));
  if (!invoice) return std::unexpected(StoreError::not_found("invoice"));
  const auto live = DV_TRY(load_order_tests(g, order_id, TestFilter::live));
  const auto lines = DV_TRY(load_order_lines(g, order_id));
  // A package line stays at its full price while any one of its tests is live.
  std::vector<billing::BillLine> kept;
  std::int64_t subtotal = 0;
  for (const auto& line : lines) {
    // A package of three tests keeps its whole price after two are cancelled, and leaves the bill
    // with the third.
    const bool has_live_test = std::ranges::any_of(live, [&](const OrderTest& t) { return t.line_id == line.id; });
    if (!has_live_test) continue;
    kept.push_back({line.description, line.price, line.gst_rate_bp});
    subtotal = DV_TRY(billing::add_money(subtotal, line.price));
  }
  BillRebuild out;
  std::int64_t discount = 0;
  std::string reason;
  // A new discount is used as given, since run_edit_discount has already held it against the
  // subtotal. A carried-over one is capped instead, so that cancelling a test isn't blocked by it:
  // 50000 on a subtotal of 30000 becomes 30000, with 50000 noted in discount_capped_from.
  if (new_discount) {
    discount = new_discount->amount;
    reason = new_discount->reason;
  } else {
    discount = invoice->totals.discount;
    reason = invoice->discount_reason;
    if (discount > subtotal) {
      out.discount_capped_from = discount;
      discount = subtotal;
    }
  }
  const billing::BillTotals totals = DV_TRY(billing::compute_bill(kept, discount));
  DV_TRY(billing::update_invoice_totals(g, actor.writer, invoice->id, totals, reason));
  const auto payments = DV_TRY(billing::load_payments(g, invoice->id));
  // The invoice was read before the update, so this is still the old total.
  out.total_before = invoice->totals.grand_total;
  out.total_after = totals.grand_total;
  out.paid_net = DV_TRY(net_paid(payments));
  return out;
}

namespace {

Result<void> apply_cancel_test(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id,
                               std::int64_t version, const Uuid& order_test_id, std::string_view reason) {
  // The reason is checked before the lock is taken, so bad input never waits for the database.
  const std::string trimmed = DV_TRY(check_edit_reason(reason));
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(run_cancel_test(g, actor, order_id, version, order_test_id, trimmed));
  return {};
}

Result<void> apply_restore_test(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id,
                                std::int64_t version, const Uuid& order_test_id) {
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(run_restore_test(g, actor, order_id, version, order_test_id));
  return {};
}

Result<void> apply_edit_discount(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id,
                                 std::int64_t version, std::int64_t discount, std::string_view reason) {
  if (discount < 0) return std::unexpected(ApiError::validation("Discount can't be negative"));
  NewDiscount wanted{discount, ""};
  // Taking a discount away needs no reason: at 0 the given text is ignored and an empty reason is
  // stored.
  if (discount > 0) wanted.reason = DV_TRY(check_edit_reason(reason));
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(run_edit_discount(g, actor, order_id, version, wanted));
  return {};
}

}  // namespace

Result<void> cancel_test(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                         const Uuid& order_test_id, std::string_view reason) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::orders_write));
  return apply_cancel_test(app, actor, order_id, version, order_test_id, reason);
}

Result<void> restore_test(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                          const Uuid& order_test_id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::orders_write));
  return apply_restore_test(app, actor, order_id, version, order_test_id);
}

Result<void> edit_discount(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                           std::int64_t discount, std::string_view reason) {
  // A discount asks for billing_write, where cancelling and restoring tests ask for orders_write.
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::billing_write));
  return apply_edit_discount(app, actor, order_id, version, discount, reason);
}

Result<OrderDetail> cancel_test(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                Uuid order_test_id, std::string reason) {
  // The lock is released when apply_cancel_test returns, which lets load_order_detail take it
  // again for the read.
  DV_TRY(apply_cancel_test(app, actor, id, version, order_test_id, reason));
  return load_order_detail(app, id);
}

Result<OrderDetail> restore_test(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                 Uuid order_test_id) {
  DV_TRY(apply_restore_test(app, actor, id, version, order_test_id));
  return load_order_detail(app, id);
}

Result<OrderDetail> edit_discount(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                  std::int64_t discount, std::string reason) {
  // The edit is committed before the detail is read, so an error from load_order_detail doesn't
  // undo the discount.
  DV_TRY(apply_edit_discount(app, actor, id, version, discount, reason));
  return load_order_detail(app, id);
}

}  // namespace dv::orders
