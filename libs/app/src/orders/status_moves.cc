/*
 * Moves an order between statuses: into testing, back to the queue, or to cancelled. Each entry
 * point picks a target status, an audit action and the extra columns that go with the move, and
 * all of them end in run_transition. That step checks the move against the stored status, writes
 * the order with the caller's expected version and adds an audit entry, all in one transaction.
 * The token forms check a permission on the way; the Actor forms go straight to move_order.
 */
#include "dv/app/orders/status_moves.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"
#include "dv/domain/orders/edit_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::orders {
namespace {

using storage::Table;

storage::AuditEntity order_entity(const Uuid& id) { return {Table::orders, id}; }

Result<void, StoreError> run_transition(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                        std::int64_t version, OrderStatus target, std::string_view audit_action,
                                        storage::Columns extra) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Order order = DV_TRY(load_order(g, order_id));
  // Judged on the status just loaded in this transaction, not on what the caller believed it to
  // be.
  DV_TRY(check_status_transition(order.status, target));
  // The rule also lets an order awaiting verification go back to testing,
  // but that is sending back, with its own reason and permission: here only
  // a queued order starts testing.
  if (target == OrderStatus::testing && order.status != OrderStatus::queue) {
    return std::unexpected(DomainError::transition(std::string(order_status_name(order.status)),
                                                   std::string(order_status_name(target))));
  }
  storage::Columns columns{{"status", order_status_name(target)}};
  // The move's own columns join the status in one update, so the status and, say,
  // testing_started_at can't be saved apart.
  for (auto& c : extra) columns.push_back(std::move(c));
  DV_TRY(storage::update_row(g, Table::orders, actor.writer, order_id, version, columns));
  json::Value detail(json::Object{});
  // The loaded order still holds the status from before the update, which is what "from" needs.
  detail.set("from", order_status_name(order.status));
  detail.set("to", order_status_name(target));
  DV_TRY(storage::append_audit(g, actor.user_id, audit_action, order_entity(order_id), std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

Result<void> move_order(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id, std::int64_t version,
                        OrderStatus target, std::string_view audit_action, storage::Columns extra) {
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(run_transition(g, actor, order_id, version, target, audit_action, std::move(extra)));
  return {};
}

// The time is taken while the arguments are built, so before move_order waits for the lock.
storage::Columns testing_started_now(app::AppCore& app) { return {{"testing_started_at", app.clock.now_ms()}}; }
// Written as null so that a queued order doesn't keep the start time of an earlier testing run.
storage::Columns testing_not_started() { return {{"testing_started_at", db::Null{}}}; }

}  // namespace

// The shared route for token callers. The permission is a parameter because the moves differ:
// results_enter for testing and queue, orders_write for cancelling.
Result<void> transition_order_status(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                     std::int64_t version, auth::Permission permission, OrderStatus target,
                                     std::string_view audit_action, storage::Columns extra) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, permission));
  return move_order(app, actor, order_id, version, target, audit_action, std::move(extra));
}

Result<void> start_testing(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version) {
  return transition_order_status(app, token, order_id, version, auth::Permission::results_enter,
                                 OrderStatus::testing, "orders.start_testing",
                                 testing_started_now(app));
}

Result<void> back_to_queue(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version) {
  return transition_order_status(app, token, order_id, version, auth::Permission::results_enter, OrderStatus::queue,
                                 "orders.back_to_queue", testing_not_started());
}

Result<void> cancel_order(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                          std::string_view reason) {
  // The reason is checked before the token. It is stored on the order as cancel_reason, while the
  // audit detail holds just the two statuses.
  const std::string trimmed = DV_TRY(check_reason_at_least(reason, 5, "Give a reason (5+ characters)"));
  return transition_order_status(app, token, order_id, version, auth::Permission::orders_write,
                                 OrderStatus::cancelled, "orders.cancel", {{"cancel_reason", trimmed}});
}

Result<OrderDetail> start_testing(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version) {
  DV_TRY(move_order(app, actor, id, version, OrderStatus::testing, "orders.start_testing", testing_started_now(app)));
  return load_order_detail(app, id);
}

Result<OrderDetail> back_to_queue(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version) {
  DV_TRY(move_order(app, actor, id, version, OrderStatus::queue, "orders.back_to_queue", testing_not_started()));
  return load_order_detail(app, id);
}

// Takes a token, unlike the two functions above, so the permission check happens inside
// cancel_order before the detail is loaded.
Result<OrderDetail> cancel_order_with_detail(app::AppCore& app, std::string_view token, Uuid id,
                                             std::int64_t version, std::string reason) {
  DV_TRY(cancel_order(app, token, id, version, reason));
  return load_order_detail(app, id);
}

}  // namespace dv::orders
