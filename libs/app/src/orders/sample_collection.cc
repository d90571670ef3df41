/*
 * Records what happened to a sample tube: collected, rejected with a reason, or put back to
 * pending. The token forms check the permission and pass on to the Actor forms, which tidy the
 * reason, lock the database and run one transaction. That transaction reads the sample's state,
 * writes through update_sample_collection with the version the caller expects, and adds an audit
 * entry. Undoing a collection is the stricter path, since it is refused when results may have come
 * from the tube.
 */
#include "dv/app/orders/sample_collection.h"

#include "dv/app/auth/session_check.h"
#include "dv/core/unicode.h"
#include "dv/domain/orders/edit_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::orders {
namespace {

using storage::Table;

storage::AuditEntity sample_entity(const Uuid& id) { return {Table::samples, id}; }

// The presence of a reason picks the move: with one the tube is rejected and gets no collection
// time, without one it is collected at the current clock time.
Result<void, StoreError> run_collect(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& sample_id,
                                     std::int64_t version, const std::optional<std::string>& reason) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // Read before the write but tested after it, so an error from the update is the one the caller
  // sees. The state is used just for the audit detail.
  const auto state = DV_TRY(load_sample_state(g, sample_id));
  if (reason) {
    DV_TRY(update_sample_collection(g, actor, sample_id, version, "rejected", std::nullopt, *reason));
  } else {
    DV_TRY(update_sample_collection(g, actor, sample_id, version, "collected", g.clock().now_ms(), std::nullopt));
  }
  // The write found a live tube, so the state was there too, unless its order
  // row is gone.
  if (!state) return std::unexpected(StoreError::not_found("samples"));
  json::Value detail(json::Object{});
  if (reason) {
    detail.set("reason", *reason);
    detail.set("type", state->sample_type);
    DV_TRY(storage::append_audit(g, actor.user_id, "samples.reject", sample_entity(sample_id), std::move(detail)));
  } else {
    // True when the tube already had results as it was being collected. run_uncollect writes the
    // same key from a comparison of times instead.
    detail.set("after_results", state->result_count > 0);
    detail.set("type", state->sample_type);
    DV_TRY(storage::append_audit(g, actor.user_id, "samples.collect", sample_entity(sample_id), std::move(detail)));
  }
  DV_TRY(tx.commit());
  return {};
}

Result<void> run_uncollect(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& sample_id,
                           std::int64_t version, const std::string& reason) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const auto state = DV_TRY(load_sample_state(g, sample_id));
  if (!state) return std::unexpected(ApiError::validation("Sample not found"));
  if (state->status != "collected") return std::unexpected(ApiError::validation("This sample isn't marked collected"));
  if (state->order_status == "cancelled") return std::unexpected(ApiError::validation("This order is cancelled"));
  // Only results entered strictly before the collection can have come from
  // another tube; one at the same millisecond, or without a time, blocks.
  const bool after_results =
      state->collected_at && state->last_entry_at && *state->collected_at > *state->last_entry_at;
  // With collection at 2000 and the last entry at 1500, after_results is true and the undo goes
  // on; at 2000 and 2000 it is false and a single result blocks it. With no results the times
  // don't matter.
  if (state->result_count > 0 && !after_results) {
    return std::unexpected(ApiError::validation("Results were entered from this tube — reject it instead"));
  }
  DV_TRY(update_sample_collection(g, actor, sample_id, version, "pending", std::nullopt, std::nullopt));
  json::Value detail(json::Object{});
  detail.set("after_results", after_results);
  detail.set("reason", reason);
  detail.set("type", state->sample_type);
  // The update above has replaced the collection time on the row, so the audit entry keeps the old
  // one, taken from the state read earlier.
  detail.set("was_collected_at", state->collected_at ? json::Value(*state->collected_at) : json::Value(nullptr));
  DV_TRY(storage::append_audit(g, actor.user_id, "samples.uncollect", sample_entity(sample_id), std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace

// An empty optional means the query found no row. It works on the caller's guard, so the run
// functions can call it inside their transaction.
Result<std::optional<SampleState>, StoreError> load_sample_state(storage::DatabaseGuard& g, const Uuid& sample_id) {
  auto st = DV_TRY(g.conn().prepare_cached(kSampleStateSql));
  DV_TRY(st.bind(1, sample_id));
  return DV_TRY(storage::read_row<SampleState>(st));
}

// All four columns go into every write, so an earlier time or reject reason can't outlive the
// status it belonged to: pending is written with neither. collected_by takes the current actor
// whatever the status, including on a rejection or an undo.
Result<void, StoreError> update_sample_collection(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                  const Uuid& sample_id, std::int64_t expected_version,
                                                  std::string_view status, std::optional<std::int64_t> collected_at,
                                                  std::optional<std::string> reject_reason) {
  return storage::update_row(g, Table::samples, actor.writer, sample_id, expected_version,
                             {{"status", status},
                              {"collected_at", collected_at},
                              {"collected_by", actor.user_id},
                              {"reject_reason", std::move(reject_reason)}});
}

Result<void> collect_sample(app::AppCore& app, std::string_view token, const Uuid& sample_id,
                            std::int64_t version, const std::optional<std::string>& reject_reason) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::samples_collect));
  return collect_sample(app, actor, sample_id, version, reject_reason);
}

Result<void> collect_sample(app::AppCore& app, const auth::Actor& actor, Uuid sample_id, std::int64_t version,
                            std::optional<std::string> reject_reason) {
  // A blank reason collects.
  std::optional<std::string> reason;
  // Trimming decides the branch: "  " leaves reason empty and collects, while " clotted " rejects
  // with "clotted".
  if (reject_reason && !trim(*reject_reason).empty()) reason = std::string(trim(*reject_reason));
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(run_collect(g, actor, sample_id, version, reason));
  return {};
}

Result<void> uncollect_sample(app::AppCore& app, std::string_view token, const Uuid& sample_id,
                              std::int64_t version, std::string_view reason) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::samples_collect));
  return uncollect_sample(app, actor, sample_id, version, std::string(reason));
}

Result<void> uncollect_sample(app::AppCore& app, const auth::Actor& actor, Uuid sample_id, std::int64_t version,
                              std::string reason) {
  const std::string trimmed = DV_TRY(check_reason_at_least(reason, 3, "Give a reason"));
  auto g = DV_TRY(storage::lock_database(app.db));
  return run_uncollect(g, actor, sample_id, version, trimmed);
}

}  // namespace dv::orders
