/*
 * Moves orders out of the waiting-for-verification state: released to completed, singly or all at
 * once, or sent back to testing with a reason. Each change of status shares a transaction with its
 * audit entry. Reports are issued only after that transaction has committed and the lock is
 * released, so a failure there is answered as an error while the orders stay completed. The lab's
 * verification setting decides who may release, whether a verifier is recorded and whether the
 * batch release is allowed at all.
 */
#include "dv/app/results/release_results.h"

#include "dv/app/results/results_commands.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/core/unicode.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"
#include "dv/storage/record_rows.h"
#include "report_due.h"
#include "result_scalars.h"

namespace dv::results {
namespace {

using orders::OrderStatus;
using storage::DatabaseGuard;
using storage::Table;

// The mark is added only when verification was off, so the audit log tells such a release from one
// a verifier made.
json::Value release_detail(bool verification_on) {
  json::Object detail;
  if (!verification_on) detail.emplace_back("verification_off", true);
  return json::Value(std::move(detail));
}

Result<void, StoreError> release_in_transaction(DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                                std::int64_t version, bool verification_on, std::int64_t now) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(apply_release(g, actor, order_id, version, verification_on, now));
  return tx.commit();
}

Result<void, StoreError> send_back_in_transaction(DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                                  std::int64_t version, const std::string& reason) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const orders::Order order = DV_TRY(orders::load_order(g, order_id));
  // Checked against the status read in this transaction, before anything is written.
  DV_TRY(orders::check_status_transition(order.status, OrderStatus::testing));
  const std::string line = "Sent back: " + reason;
  // The reason is added below the technician's note, which is kept: a note "Low volume" becomes
  // "Low volume", a new line, then "Sent back: " and the reason. An empty note gets the line
  // alone, without a leading line break.
  const std::string note = order.technician_note.empty() ? line : order.technician_note + "\n" + line;
  // Status and note go into one update, so an order cannot return to testing without the reason
  // showing.
  DV_TRY(storage::update_row(g, Table::orders, actor.writer, order_id, version,
                             {{"status", "testing"}, {"technician_note", note}}));
  json::Object detail;
  detail.emplace_back("reason", reason);
  DV_TRY(storage::append_audit(g, actor.user_id, "results.send_back", storage::AuditEntity{Table::orders, order_id},
                               json::Value(std::move(detail))));
  return tx.commit();
}

// Every waiting order completed, or none: the first failure rolls the batch
// back.
Result<std::vector<Uuid>, StoreError> release_batch(DatabaseGuard& g, const auth::Actor& actor, std::int64_t now) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // The ids are collected in full and the statement is closed before the first update. The updates
  // change the very status the query filters on, and SQLite does not define whether a running
  // SELECT sees such changes.
  std::vector<std::string> ids;
  {
    auto st = DV_TRY(g.conn().prepare(
        "SELECT id FROM orders WHERE status = 'awaiting_verification' AND deleted_at IS NULL"));
    ids = DV_TRY(collect_id_texts(st));
  }
  std::vector<Uuid> released;
  for (const auto& text : ids) {
    const Uuid id = DV_TRY(parse_id(text));
    // One order with incomplete results stops the whole batch, including orders already updated in
    // this loop.
    DV_TRY(check_results_complete(g, id));
    // The caller names no orders here and so holds no versions to compare; the rows were selected
    // in this same transaction. No verifier is recorded, as the batch runs only with verification
    // off.
    DV_TRY(storage::update_row(g, Table::orders, actor.writer, id, std::nullopt,
                               {{"status", "completed"}, {"completed_at", now}}));
    DV_TRY(storage::append_audit(g, actor.user_id, "results.release", storage::AuditEntity{Table::orders, id},
                                 release_detail(false)));
    released.push_back(id);
  }
  DV_TRY(tx.commit());
  return released;
}

Result<std::int64_t, StoreError> count_awaiting(DatabaseGuard& g) {
  static const std::string sql = "SELECT " + storage::select_list<rows::Count>() +
                                 " FROM orders WHERE status = 'awaiting_verification' AND deleted_at IS NULL";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  const auto row = DV_TRY(storage::read_row<rows::Count>(st));
  return row ? row->count : 0;
}

}  // namespace

// Runs inside the caller's transaction, so the release can be combined with other writes. The
// status is checked first, then that the results are complete, and only then is the order changed.
Result<void, StoreError> apply_release(DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                       std::optional<std::int64_t> version, bool verification_on, std::int64_t now) {
  const orders::Order order = DV_TRY(orders::load_order(g, order_id));
  // An order still in testing gets a message the user can act on. Any other wrong status gets the
  // general transition error; releasing a completed order again, for example, reports completed to
  // completed.
  if (order.status == OrderStatus::testing) {
    return std::unexpected(StoreError(DomainError::invalid("Only orders awaiting verification can be released")));
  }
  if (order.status != OrderStatus::awaiting_verification) {
    return std::unexpected(StoreError(
        DomainError::transition(std::string(orders::order_status_name(order.status)), "completed")));
  }
  DV_TRY(check_results_complete(g, order_id));
  storage::Columns columns{{"status", "completed"}};
  // Verifier and time are written only when someone really verified; otherwise the order is
  // completed with those columns left alone.
  if (verification_on) {
    columns.push_back({"verified_by", actor.user_id});
    columns.push_back({"verified_at", now});
  }
  columns.push_back({"completed_at", now});
  DV_TRY(storage::update_row(g, Table::orders, actor.writer, order_id, version, columns));
  DV_TRY(storage::append_audit(g, actor.user_id, "results.release", storage::AuditEntity{Table::orders, order_id},
                               release_detail(verification_on)));
  return {};
}

// The ids stay as plain text here, so that one that does not parse is reported by parse_id as an
// invalid id.
Result<std::vector<std::string>, StoreError> collect_id_texts(db::Statement& st) {
  std::vector<std::string> out;
  for (auto& row : DV_TRY(storage::read_rows<rows::IdText>(st))) out.push_back(std::move(row.id));
  return out;
}

Result<Uuid, DomainError> parse_id(std::string_view text) {
  auto id = Uuid::parse(text);
  if (!id) return std::unexpected(DomainError::invalid_id());
  return *id;
}

Result<orders::OrderDetail> release_order_results(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                                  std::int64_t version) {
  // The settings are read before the permission check because they choose the permission:
  // approving when verification is on, entering results when it is off. The same flag is passed
  // down, so the check and the recorded release agree.
  const settings::LabSettings settings = DV_TRY(app::load_settings(app));
  const bool verification_on = settings.require_verification;
  const auth::Actor actor = DV_TRY(auth::require_permission(
      app, token, verification_on ? auth::Permission::results_approve : auth::Permission::results_enter));
  const std::int64_t now = app.clock.now_ms();
  {
    // The block ends the lock before the report is issued, since issue_due_report and
    // load_order_detail are given the app and not this guard.
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(release_in_transaction(g, actor, order_id, version, verification_on, now));
  }
  DV_TRY(issue_due_report(app, actor, order_id));
  return orders::load_order_detail(app, order_id);
}

Result<orders::OrderDetail> send_back_order(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                            std::int64_t version, std::string_view reason) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::results_approve));
  return send_back(app, actor, order_id, version, std::string(reason));
}

Result<orders::OrderDetail> send_back(app::AppCore& app, const auth::Actor& actor, Uuid order_id,
                                      std::int64_t version, std::string reason) {
  const std::string trimmed(trim(reason));
  // Counted in characters after trimming, so spaces do not help: "redo" has 4 and is refused,
  // "rerun" has 5 and passes. The trimmed text is also what gets stored.
  if (char_count(trimmed) < 5) return std::unexpected(ApiError::validation("Say what needs fixing (5+ characters)"));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(send_back_in_transaction(g, actor, order_id, version, trimmed));
  }
  return orders::load_order_detail(app, order_id);
}

Result<std::int64_t> pending_verification(app::AppCore& app, std::string_view token) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::results_enter));
  return pending_verification(app, actor);
}

Result<std::int64_t> pending_verification(app::AppCore& app, const auth::Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(count_awaiting(g));
}

Result<std::int64_t> release_pending(app::AppCore& app, std::string_view token) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::results_enter));
  return release_pending(app, actor);
}

Result<std::int64_t> release_pending(app::AppCore& app, const auth::Actor& actor) {
  const settings::LabSettings settings = DV_TRY(app::load_settings(app));
  // With verification on, each order needs its own verifier, so the batch is refused before any
  // order is read.
  if (settings.require_verification) {
    return std::unexpected(
        ApiError::validation("Verification is on \u2014 a verifier releases each report after checking it"));
  }
  // Taken once, so all orders of a batch carry the same completion time.
  const std::int64_t now = app.clock.now_ms();
  std::vector<Uuid> released;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    released = DV_TRY(release_batch(g, actor, now));
  }
  // Every released order gets its version even when an earlier one failed;
  // the first failure is answered after all were tried.
  std::optional<ApiError> first_failure;
  for (const Uuid& id : released) {
    auto issued = issue_due_report(app, actor, id);
    if (!issued && !first_failure) first_failure = issued.error();
  }
  if (first_failure) return std::unexpected(*first_failure);
  // Counts the orders completed, whether or not a report was due for them; with nothing waiting
  // the answer is 0.
  return static_cast<std::int64_t>(released.size());
}

}  // namespace dv::results
