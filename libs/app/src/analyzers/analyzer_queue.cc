/*
 * Lists the values waiting from analyzers and settles them in batches. Accepting a value checks
 * it, judges it against the patient, saves it as the order's result, refreshes the calculated
 * results and closes the queue row; rejecting only closes the row. Each batch runs under one
 * database lock and one transaction with one audit entry, so the first failing key ends it before
 * the commit.
 */
#include "dv/app/analyzers/analyzer_queue.h"

#include "count_detail.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/patients/patient_store.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/domain/results/value_checks.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::analyzers {
namespace {

using storage::DatabaseGuard;

// Every queue row, before its WHERE or its picks.
const std::string& queue_select() {
  // The left joins keep rows without a parameter or result, which is how unmatched values still
  // appear in the list. queue_of searches this text for its FROM clause, so the table name and the
  // alias q must stay as written.
  static const std::string sql = "SELECT " + storage::select_list<QueueRow>("q") +
                                 " FROM analyzer_results q JOIN analyzers a ON a.id = q.analyzer_id "
                                 "LEFT JOIN test_parameters p ON p.id = q.parameter_id LEFT JOIN tests t ON t.id = "
                                 "p.test_id LEFT JOIN results r ON r.id = q.result_id";
  return sql;
}

StoreError invalid(std::string text) { return StoreError(DomainError::invalid(std::move(text))); }

// Closes a queue row with its final status. The key's version goes along with the update, and
// handled_by stays null when the writer has no user.
Result<void, StoreError> mark_queue_row(DatabaseGuard& g, const storage::WriterIdentity& user, const QueuedKey& key,
                                        std::string_view status, std::int64_t handled_at) {
  std::optional<std::string> handled_by;
  if (user.user_id) handled_by = user.user_id->to_string();
  return storage::update_row(g, storage::Table::analyzer_results, user, key.id, key.version,
                             {{"status", std::string(status)}, {"handled_by", handled_by}, {"handled_at", handled_at}});
}

// Relies on the caller's transaction: several tables are written in turn, and an error at a later
// step must not leave the earlier writes committed.
Result<void, StoreError> accept_one(DatabaseGuard& g, const storage::WriterIdentity& user, const QueuedKey& key,
                                    std::int64_t now) {
  static const std::string by_id = queue_select() + " WHERE q.id = ?1";
  auto st = DV_TRY(g.conn().prepare_cached(by_id));
  DV_TRY(st.bind(1, key.id));
  const auto found = DV_TRY(storage::read_row<QueueRow>(st));
  if (!found) return std::unexpected(StoreError::not_found("analyzer result"));
  const QueueRow& q = *found;
  st.reset();
  // Each key is read afresh, so a key listed twice fails the batch: its first pass sets the status
  // to accepted, and the second no longer finds it pending.
  if (!q.result_id || q.status != "pending") {
    return std::unexpected(invalid(q.sample_no + " " + q.analyzer_code + " has no matching order test"));
  }
  static const std::string row_sql = std::string(results::result_row_select) + " WHERE r.id = ?1 AND r.deleted_at IS NULL";
  auto rs = DV_TRY(g.conn().prepare_cached(row_sql));
  DV_TRY(rs.bind(1, *q.result_id));
  if (!DV_TRY(rs.step())) return std::unexpected(StoreError::not_found("result"));
  const results::ResultRow row = DV_TRY(results::map_result_row(rs));
  rs.reset();
  const orders::Order order = DV_TRY(orders::load_order(g, row.order_id));
  if (order.status != orders::OrderStatus::queue && order.status != orders::OrderStatus::testing) {
    return std::unexpected(invalid("Order " + order.order_no + " is " + std::string(orders::order_status_name(order.status)) +
                                   " — analyzer values can only go into open orders"));
  }
  const patients::Patient patient = DV_TRY(patients::load_patient(g, order.patient_id));
  // The value returned by the check, not the raw queue text, is what gets judged and saved below.
  auto value = results::validate_result_value(row.result_kind, q.value);
  if (!value) return std::unexpected(invalid(row.name + ": " + value.error()));
  const auto judged = DV_TRY(results::evaluate_result(g, patient, row, *value));
  DV_TRY(results::save_result_value(g, user, row.id,
                                    {.value = *value,
                                     .range_text = judged.range_text,
                                     .source = "analyzer",
                                     .entered_at = now,
                                     .flag = judged.flag,
                                     .delta_alert = judged.delta_alert}));
  // The first accepted value moves a queued order to testing and sets its start time. With two
  // values for one order in a batch, the second loads the order as testing and leaves that time
  // alone.
  if (order.status == orders::OrderStatus::queue) {
    DV_TRY(storage::update_row(g, storage::Table::orders, user, order.id, std::nullopt,
                               {{"status", "testing"}, {"testing_started_at", now}}));
  }
  // Runs after the save so that the calculated results can take the new value into account.
  DV_TRY(results::compute_calculated_results(g, user, patient, order.id));
  return mark_queue_row(g, user, key, "accepted", now);
}

// The newest waiting rows of one status, in order, from the (status,
// created_at) index: at most ?1 of them.
std::string newest_of_status(std::string_view status) {
  // The outer SELECT lets each status keep its own ORDER BY and LIMIT inside a UNION ALL. INDEXED
  // BY makes the statement fail to prepare if that index is missing. The status is pasted into the
  // SQL, so pass only fixed words.
  return "SELECT rid, at FROM (SELECT rowid AS rid, created_at AS at FROM analyzer_results INDEXED BY "
         "analyzer_results_waiting WHERE status = '" +
         std::string(status) + "' AND deleted_at IS NULL ORDER BY created_at DESC, rowid DESC LIMIT ?1)";
}

// The queue's rows among the picked ones only: each status's newest are
// taken in index order, merged and cut, and only those are joined.
std::string queue_of(std::string_view picks) {
  // Cutting each status first loses nothing, as a row among the newest overall is also among the
  // newest of its status. With a limit of 3, up to 3 pending and 3 unmatched rows are picked, and
  // the final LIMIT keeps 3 of the 6. The order is stated again because a join does not promise to
  // keep that of its picks.
  std::string sql = queue_select();
  const std::string_view from = "FROM analyzer_results q";
  sql.replace(sql.find(from), from.size(),
              "FROM (" + std::string(picks) + ") w JOIN analyzer_results q ON q.rowid = w.rid");
  return sql + " ORDER BY w.at DESC, w.rid DESC LIMIT ?1";
}

Result<std::vector<QueueRow>, StoreError> read_queue(DatabaseGuard& g, bool include_unmatched) {
  static const std::string pending = queue_of(newest_of_status("pending"));
  static const std::string waiting =
      queue_of(newest_of_status("pending") + " UNION ALL " + newest_of_status("unmatched"));
  auto st = DV_TRY(g.conn().prepare_cached(include_unmatched ? waiting : pending));
  // One bind fills every ?1, both in the picks and in the final LIMIT.
  DV_TRY(st.bind(1, kQueueLimit));
  return DV_TRY(storage::read_rows<QueueRow>(st));
}

}  // namespace

Result<std::vector<QueueRow>> list_queue(storage::Database& db, bool include_unmatched) {
  auto g = DV_TRY(storage::lock_database(db));
  return DV_TRY(read_queue(g, include_unmatched));
}

// The returned count is the number of keys, which holds because a single failure returns early. An
// empty list still writes an audit entry, with a count of 0.
Result<std::uint64_t> run_accept_queued(storage::Database& db, const storage::WriterIdentity& user,
                                        const std::vector<QueuedKey>& keys, std::int64_t now_ms) {
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  for (const auto& key : keys) DV_TRY(accept_one(g, user, key, now_ms));
  DV_TRY(storage::append_audit(g, user.user_id, "analyzers.accept", std::nullopt, count_detail(keys.size())));
  DV_TRY(tx.commit());
  return static_cast<std::uint64_t>(keys.size());
}

// Needs no linked result, so unmatched rows can be rejected too; results and orders stay as they
// are.
Result<std::uint64_t> run_reject_queued(storage::Database& db, const storage::WriterIdentity& user,
                                        const std::vector<QueuedKey>& keys, std::int64_t now_ms) {
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  for (const auto& key : keys) DV_TRY(mark_queue_row(g, user, key, "rejected", now_ms));
  DV_TRY(storage::append_audit(g, user.user_id, "analyzers.reject", std::nullopt, count_detail(keys.size())));
  DV_TRY(tx.commit());
  return static_cast<std::uint64_t>(keys.size());
}

}  // namespace dv::analyzers
