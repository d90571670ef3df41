/*
 * Serves the three ways of getting a report: printing a completed order, a provisional copy while
 * testing goes on, and a stored version. The overloads that take a token check the print
 * permission and pass the resulting actor on; those that take an actor do not check it, so their
 * callers must have done so. Each request checks the order or version first, then leaves an audit
 * entry before the report is returned. Database guards are kept to short stretches, because
 * build_report_data locks the database itself.
 */
#include "dv/app/results/report_commands.h"

#include "dv/app/results/results_commands.h"

#include <algorithm>

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/results/report_builder.h"
#include "dv/app/order_records/report_versions.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/domain/results/report_snapshot.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/transaction.h"
#include "result_scalars.h"

namespace dv::results {
namespace {

// The guard is released on return, so the status may change before the caller acts on it.
Result<orders::OrderStatus> order_status(app::AppCore& app, const Uuid& order_id) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(orders::load_order(g, order_id)).status;
}

// Counts the earlier prints and records this one in one transaction.
Result<bool, StoreError> record_print(storage::DatabaseGuard& g, const Uuid& user_id, const Uuid& order_id,
                                      std::int64_t report_no) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // Counted before this print's own entry is added; afterwards the count would be at least 1 and
  // the first print would already look like a repeat.
  const bool printed_before = DV_TRY(count_report_prints(g, order_id)) > 0;
  DV_TRY(storage::append_audit(g, user_id, "reports.print", storage::AuditEntity{storage::Table::orders, order_id},
                               json::Object{{"report_no", json::Value(report_no)}}));
  DV_TRY(tx.commit());
  return printed_before;
}

// The summaries, and the snapshot of the chosen number alone.
struct ChosenVersion {
  std::int64_t latest = 0;
  std::optional<std::string> snapshot;
};

Result<ChosenVersion, StoreError> choose_version(storage::DatabaseGuard& g, const Uuid& order_id,
                                                 std::int64_t report_no) {
  ChosenVersion out;
  // Takes the highest number itself and does not rely on the order of the list. With no versions,
  // latest stays 0.
  for (const auto& v : DV_TRY(list_report_version_summaries(g, order_id))) out.latest = std::max(out.latest, v.report_no);
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT snapshot FROM report_versions WHERE order_id = ?1 AND report_no = ?2 AND deleted_at IS NULL"));
  DV_TRY(st.bind_all(order_id.to_string(), report_no));
  // Without a matching row the snapshot stays empty, which report_version turns into its not-found
  // answer.
  if (auto row = DV_TRY(storage::read_row<rows::Snapshot>(st))) out.snapshot = std::move(row->snapshot);
  return out;
}

}  // namespace

Result<ReportData> print_report(app::AppCore& app, std::string_view token, const Uuid& order_id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_print));
  return report_data(app, actor, order_id);
}

Result<ReportData> report_data(app::AppCore& app, const auth::Actor& actor, Uuid order_id) {
  // Refused before anything is built or logged, so an attempt on an unreleased order does not
  // count as a print.
  if (DV_TRY(order_status(app, order_id)) != orders::OrderStatus::completed) {
    return std::unexpected(ApiError::validation("The report can be printed once results are released"));
  }
  ReportData report = DV_TRY(build_report_data(app, order_id));
  const settings::LabSettings lab = DV_TRY(app::load_settings(app));
  auto g = DV_TRY(storage::lock_database(app.db));
  const bool printed_before = DV_TRY(record_print(g, actor.user_id, order_id, report.report_no));
  // With the setting on, the first print finds 0 earlier ones and keeps its copy mark, while the
  // second finds 1 and becomes a duplicate. An earlier reprint of a stored version has the same
  // effect.
  if (printed_before && lab.report_mark_reprints) report.copy = kCopyDuplicate;
  return report;
}

Result<ReportData> provisional_report(app::AppCore& app, std::string_view token, const Uuid& order_id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_print));
  return provisional_report(app, actor, order_id);
}

Result<ReportData> provisional_report(app::AppCore& app, const auth::Actor& actor, Uuid order_id) {
  const orders::OrderStatus status = DV_TRY(order_status(app, order_id));
  if (status != orders::OrderStatus::testing && status != orders::OrderStatus::awaiting_verification) {
    return std::unexpected(ApiError::validation("A provisional report is only for orders still being tested"));
  }
  ReportData report = DV_TRY(build_report_data(app, order_id));
  // Sections exist only for tests with at least one value. Checking here, ahead of the audit
  // entry, leaves no record of a refused copy.
  if (report.sections.empty()) return std::unexpected(ApiError::validation("No results entered yet"));
  report.provisional = true;
  // The builder fills the signatories alike whatever the order's status, so the list is adjusted
  // afterwards for provisional use.
  drop_verified_signatory(report.signatories);
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(log_provisional_report(g, actor.user_id, order_id));
  return report;
}

Result<ReportData> load_report_version(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                       std::int64_t report_no) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_print));
  return report_version(app, actor, order_id, report_no);
}

Result<ReportData> report_version(app::AppCore& app, const auth::Actor& actor, Uuid order_id,
                                  std::int64_t report_no) {
  // Declared outside the block so that it outlives the guard; the second block then takes the lock
  // afresh to log the reprint.
  ChosenVersion chosen;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    chosen = DV_TRY(choose_version(g, order_id, report_no));
  }
  // A number that does not exist is refused before the reprint is logged.
  if (!chosen.snapshot) return std::unexpected(ApiError::not_found("Report version not found"));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    DV_TRY(storage::append_audit(g, actor.user_id, "reports.reprint",
                                 storage::AuditEntity{storage::Table::orders, order_id},
                                 json::Object{{"report_no", json::Value(report_no)}}));
    DV_TRY(tx.commit());
  }
  auto parsed = parse_report_snapshot(*chosen.snapshot);
  // The stored text stays as it is; the reader's message never quotes it.
  if (!parsed) return std::unexpected(ApiError::internal(parsed.error().display()));
  ReportData report = std::move(*parsed);
  // With versions 1 to 3 stored, asking for 2 gives a superseded copy whatever the settings say.
  // Asking for 3 gives a duplicate or an original, as the reprint setting decides.
  if (report_no < chosen.latest) {
    report.copy = kCopySuperseded;
  } else {
    const settings::LabSettings lab = DV_TRY(app::load_settings(app));
    report.copy = lab.report_mark_reprints ? kCopyDuplicate : kCopyOriginal;
  }
  return report;
}

}  // namespace dv::results
