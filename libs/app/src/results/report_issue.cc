/*
 * Issues numbered report versions, each stored with a text snapshot of the report as it stood.
 * issue_report_version reads the next number and any waiting amendment reason under the lock,
 * releases it to build the report, then locks again to store. As another issue can slip in
 * between, store_report_version checks the number again and the loop starts over when it is taken.
 * The version row, the order's counter, the used-up reason and the audit entry belong in one
 * transaction.
 */
#include "dv/app/results/report_issue.h"

#include "dv/app/orders/load_order.h"
#include "dv/app/results/report_builder.h"
#include "dv/domain/results/report_data.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/meta.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/transaction.h"
#include "result_scalars.h"

namespace dv::results {
namespace {

// Bounds the retries, so that steady competition for one order ends in an error and not in an
// endless loop.
constexpr int kIssueTries = 3;

// Reads the column afresh, for the comparison with the number chosen earlier. A deleted order
// counts as not found.
Result<std::int64_t, StoreError> stored_report_version(storage::DatabaseGuard& g, const Uuid& order_id) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT report_version FROM orders WHERE id = ?1 AND deleted_at IS NULL"));
  DV_TRY(st.bind(1, order_id));
  const auto row = DV_TRY(storage::read_row<rows::ReportVersionNo>(st));
  if (!row) return std::unexpected(StoreError::not_found("order"));
  return row->report_version;
}

}  // namespace

// apply_order_results writes the amendment reason under the same "amend:" text, spelled out there.
// Change both together, or reasons will no longer reach their versions.
std::string amendment_key(const Uuid& order_id) { return "amend:" + order_id.to_string(); }

Result<VersionInsert, StoreError> insert_report_version(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                        const Uuid& order_id, std::int64_t report_no,
                                                        const std::optional<std::string>& reason,
                                                        std::string_view snapshot, std::string_view key) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const VersionInsert done = DV_TRY(store_report_version(g, actor, order_id, report_no, reason, snapshot, key));
  // Commits only when something was stored; number_taken comes back before the first write, so
  // there is nothing to keep.
  if (done == VersionInsert::stored) DV_TRY(tx.commit());
  return done;
}

Result<VersionInsert, StoreError> store_report_version(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                       const Uuid& order_id, std::int64_t report_no,
                                                       const std::optional<std::string>& reason,
                                                       std::string_view snapshot, std::string_view key) {
  // Another issue may have stored this number while the report was built.
  if (DV_TRY(stored_report_version(g, order_id)) != report_no - 1) return VersionInsert::number_taken;
  DV_TRY(storage::insert_row(g, storage::Table::report_versions, actor.writer, new_uuid_v7(),
                             {{"order_id", order_id},
                              {"report_no", report_no},
                              {"reason", reason},
                              {"snapshot", std::string(snapshot)}}));
  DV_TRY(storage::update_row(g, storage::Table::orders, actor.writer, order_id, std::nullopt,
                             {{"report_version", report_no}}));
  // Only the reason this version carries: one saved by a later amendment
  // meanwhile waits for its own version.
  if (reason) {
    // Matching the value as well as the key is what spares a newer reason.
    auto st = DV_TRY(g.conn().prepare_cached("DELETE FROM meta WHERE key = ?1 AND value = ?2"));
    DV_TRY(st.bind_all(key, *reason));
    DV_TRY(st.run());
  }
  DV_TRY(storage::append_audit(g, actor.user_id, "reports.issue",
                               storage::AuditEntity{storage::Table::orders, order_id},
                               json::Object{{"report_no", json::Value(report_no)}}));
  return VersionInsert::stored;
}

Result<void> issue_report_version(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id) {
  const std::string key = amendment_key(order_id);
  // Number and reason are read again on each attempt, since the issue that got in first may have
  // used the reason and deleted it.
  for (int attempt = 0; attempt < kIssueTries; ++attempt) {
    std::int64_t report_no = 0;
    std::optional<std::string> reason;
    {
      auto g = DV_TRY(storage::lock_database(app.db));
      const orders::Order order = DV_TRY(orders::load_order(g, order_id));
      reason = DV_TRY(storage::meta_get(g, key));
      report_no = order.report_version + 1;
    }
    ReportData report = DV_TRY(build_report_data(app, order_id));
    // The builder filled in the number and reason of a version already stored, so both are
    // replaced before the snapshot text is made.
    report.report_no = report_no;
    report.amendment_reason = reason;
    const std::string snapshot = report_data_to_text(report);
    // This guard ends with the loop body, so the lock is free again when the next attempt asks for
    // it.
    auto g = DV_TRY(storage::lock_database(app.db));
    if (DV_TRY(insert_report_version(g, actor, order_id, report_no, reason, snapshot, key)) == VersionInsert::stored) {
      return {};
    }
  }
  return std::unexpected(ApiError::validation("This code or number is already in use"));
}

}  // namespace dv::results
