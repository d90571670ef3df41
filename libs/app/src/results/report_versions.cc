/*
 * Reads an order's stored report versions, highest number first, leaving out deleted ones. Both
 * public functions share list_versions and differ only in whether the snapshot text is fetched.
 */
#include "dv/app/results/report_versions.h"

#include "dv/storage/sqlite.h"

namespace dv::results {
namespace {

Result<std::vector<ReportVersion>, StoreError> list_versions(storage::DatabaseGuard& g, const Uuid& order_id,
                                                             bool with_snapshot) {
  // The summary never touches the snapshot column, so its overflow pages stay unread.
  auto st = DV_TRY(g.conn().prepare_cached(
      with_snapshot ? "SELECT id, report_no, reason, created_at, created_by, snapshot FROM report_versions "
                      "WHERE order_id = ?1 AND deleted_at IS NULL ORDER BY report_no DESC"
                    : "SELECT id, report_no, reason, created_at, created_by FROM report_versions "
                      "WHERE order_id = ?1 AND deleted_at IS NULL ORDER BY report_no DESC"));
  DV_TRY(st.bind(1, order_id));
  std::vector<ReportVersion> out;
  while (DV_TRY(st.step())) {
    ReportVersion v;
    // Columns are read by position, so both SELECT texts must keep the first five in this order.
    // The snapshot comes last, which lets the shorter text leave it off without moving the others.
    v.id = DV_TRY(db::get_uuid(st, 0));
    v.report_no = DV_TRY(st.get_int(1));
    v.reason = DV_TRY(st.get_opt_text(2));
    v.created_at = DV_TRY(st.get_int(3));
    v.created_by = DV_TRY(db::get_opt_uuid(st, 4));
    // In a summary the snapshot keeps its default, so callers must not take it for the stored
    // text.
    if (with_snapshot) v.snapshot = DV_TRY(st.get_text(5));
    out.push_back(std::move(v));
  }
  // An order without versions gives an empty list, not an error.
  return out;
}

}  // namespace

Result<std::vector<ReportVersion>, StoreError> list_report_versions(storage::DatabaseGuard& g, const Uuid& order_id) {
  return list_versions(g, order_id, true);
}

Result<std::vector<ReportVersion>, StoreError> list_report_version_summaries(storage::DatabaseGuard& g,
                                                                             const Uuid& order_id) {
  return list_versions(g, order_id, false);
}

}  // namespace dv::results
