/*
 * Marks tests of an order as sent to an outside lab, takes that mark back, and lists the tests
 * sent out. The public functions come in pairs: one form takes a session token and checks a
 * permission, the other takes an Actor the caller already has. For the two writes, both forms meet
 * in a shared helper that checks the text, locks the database and runs the work. Each write puts
 * its row changes and an audit entry in one transaction, so an early return on an error commits
 * nothing.
 */
#include "dv/app/orders/outsourcing.h"

#include <algorithm>

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/order_records/order_loaders.h"
#include "dv/domain/orders/edit_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::orders {
namespace {

using storage::Table;

storage::AuditEntity order_entity(const Uuid& id) { return {Table::orders, id}; }

// Checks and writes one test at a time, so a bad id can turn up after earlier tests were already
// updated; the single commit at the end is what makes the batch all or nothing.
Result<void, StoreError> run_outsource(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                       const std::vector<Uuid>& ids, const std::string& lab) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Order order = DV_TRY(load_order(g, order_id));
  if (order.status != OrderStatus::queue && order.status != OrderStatus::testing) {
    return std::unexpected(DomainError::invalid("Only queued or in-testing orders can be outsourced"));
  }
  const auto live = DV_TRY(load_order_tests(g, order_id, TestFilter::live));
  for (const Uuid& id : ids) {
    // An id must be among this order's live tests; one that belongs to another order is reported
    // as not found, like an unknown id.
    const bool found = std::ranges::any_of(live, [&](const OrderTest& t) { return t.id == id; });
    if (!found) return std::unexpected(StoreError::not_found("order test"));
    // No expected version is passed for the test rows. Clearing external_received_at drops a
    // receipt time left by an earlier outsourcing, since run_revert doesn't touch that column.
    DV_TRY(storage::update_row(g, Table::order_tests, actor.writer, id, std::nullopt,
                               {{"outsourced_to", lab},
                                {"outsourced_at", g.clock().now_ms()},
                                {"external_received_at", db::Null{}}}));
  }
  json::Value detail(json::Object{});
  detail.set("lab", lab);
  // Counts the ids as passed: three ids give 3, and an id given twice counts twice.
  detail.set("tests", static_cast<std::int64_t>(ids.size()));
  DV_TRY(storage::append_audit(g, actor.user_id, "orders.outsource", order_entity(order_id), std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

// The test must be the named order's: the audit entry and the answer are
// about that order, so a test of another order is refused as missing.
Result<void, StoreError> run_revert(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                    const Uuid& order_test_id, const std::string& reason) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  {
    // The inner block ends the statement before the update below. One row is enough to prove that
    // the test is live and belongs to the order.
    auto st = DV_TRY(g.conn().prepare(
        "SELECT 1 FROM order_tests WHERE id = ?1 AND order_id = ?2 AND deleted_at IS NULL"));
    DV_TRY(st.bind_all(order_test_id, order_id));
    if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("order_tests"));
  }
  DV_TRY(storage::update_row(g, Table::order_tests, actor.writer, order_test_id, std::nullopt,
                             {{"outsourced_to", db::Null{}}, {"outsourced_at", db::Null{}}}));
  json::Value detail(json::Object{});
  detail.set("reason", reason);
  DV_TRY(storage::append_audit(g, actor.user_id, "orders.outsource_revert", order_entity(order_id),
                               std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

Result<std::vector<OutsourcedTest>, StoreError> read_outsourced(storage::DatabaseGuard& g, bool received) {
  auto st = DV_TRY(g.conn().prepare(received ? kReceivedSql : kPendingSql));
  return DV_TRY(storage::read_rows<OutsourcedTest>(st));
}

// The lab name and the number of tests are checked before the lock is taken, so refused input
// never reaches the database. The name returned by the check, not the raw text, is what gets
// stored.
Result<void> send_out(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id,
                      const std::vector<Uuid>& order_test_ids, std::string_view lab) {
  const std::string name = DV_TRY(check_outside_lab(lab, order_test_ids.size()));
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(run_outsource(g, actor, order_id, order_test_ids, name));
  return {};
}

Result<void> bring_back(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id,
                        const Uuid& order_test_id, std::string_view reason) {
  const std::string trimmed = DV_TRY(check_reason_at_least(reason, 5, "Give a reason (5+ characters)"));
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(run_revert(g, actor, order_id, order_test_id, trimmed));
  return {};
}

}  // namespace

Result<void> outsource_tests(app::AppCore& app, std::string_view token, const Uuid& order_id,
                             const std::vector<Uuid>& order_test_ids, std::string_view lab) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::orders_write));
  return send_out(app, actor, order_id, order_test_ids, lab);
}

Result<OrderDetail> outsource_tests(app::AppCore& app, const auth::Actor& actor, Uuid order_id,
                                    std::vector<Uuid> order_test_ids, std::string lab) {
  // send_out's lock is gone once it returns, so the detail is loaded after the commit and shows
  // the new marks.
  DV_TRY(send_out(app, actor, order_id, order_test_ids, lab));
  return load_order_detail(app, order_id);
}

Result<void> revert_outsource(app::AppCore& app, std::string_view token, const Uuid& order_id,
                              const Uuid& order_test_id, std::string_view reason) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::orders_write));
  return bring_back(app, actor, order_id, order_test_id, reason);
}

Result<OrderDetail> revert_outsource(app::AppCore& app, const auth::Actor& actor, Uuid order_id, Uuid order_test_id,
                                     std::string reason) {
  DV_TRY(bring_back(app, actor, order_id, order_test_id, reason));
  return load_order_detail(app, order_id);
}

Result<std::vector<OutsourcedTest>> outsourced(app::AppCore& app, std::string_view token, bool received) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  return outsourced(app, actor, received);
}

// The actor is unnamed because the list is the same for whoever asks; the permission check is in
// the token form above.
Result<std::vector<OutsourcedTest>> outsourced(app::AppCore& app, const auth::Actor&, bool received) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(read_outsourced(g, received));
}

}  // namespace dv::orders
