/*
 * Reads the stored report versions of one order, highest report number first. One query brings the
 * versions whole, the other leaves the snapshot text out and fills the same public type without
 * it. The two share the tail of their SQL, so they agree on which versions exist and in what
 * order.
 */
#include "dv/app/order_records/report_versions.h"

#include <string>
#include <utility>

#include "dv/core/record/table.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/sqlite.h"

namespace dv::results {

// The keys serve as the column names in the SELECT, so a key must match the table's column.
constexpr auto declare_record(record::Of<ReportVersion>) {
  using namespace record::fields;
  using namespace record::codec;
  using V = ReportVersion;
  return record::table<V>("ReportVersion", id("id", &V::id), integer("report_no", &V::report_no),
                          field<Optional<Text>>("reason", &V::reason), time_ms("created_at", &V::created_at),
                          field<Optional<Id>>("created_by", &V::created_by), text("snapshot", &V::snapshot));
}

namespace {

// A version without its snapshot: the summary never touches the snapshot
// column, so its overflow pages stay unread.
struct VersionHead {
  Uuid id;
  std::int64_t report_no = 0;
  std::optional<std::string> reason;
  std::int64_t created_at = 0;
  std::optional<Uuid> created_by;
};

// Must stay free of the snapshot column, since the summary's SELECT is built from this table.
constexpr auto declare_record(record::Of<VersionHead>) {
  using namespace record::fields;
  using namespace record::codec;
  using V = VersionHead;
  return record::table<V>("VersionHead", id("id", &V::id), integer("report_no", &V::report_no),
                          field<Optional<Text>>("reason", &V::reason), time_ms("created_at", &V::created_at),
                          field<Optional<Id>>("created_by", &V::created_by));
}

// Follows a generated column list directly, hence the leading space. The one parameter is the
// order id, which both callers bind as 1.
constexpr const char* kOfOrder = " FROM report_versions WHERE order_id = ?1 AND deleted_at IS NULL ORDER BY report_no DESC";

}  // namespace

Result<std::vector<ReportVersion>, StoreError> list_report_versions(storage::DatabaseGuard& g, const Uuid& order_id) {
  static const std::string sql = "SELECT " + storage::select_list<ReportVersion>() + kOfOrder;
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  return DV_TRY(storage::read_rows<ReportVersion>(st));
}

Result<std::vector<ReportVersion>, StoreError> list_report_version_summaries(storage::DatabaseGuard& g,
                                                                             const Uuid& order_id) {
  static const std::string sql = "SELECT " + storage::select_list<VersionHead>() + kOfOrder;
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  std::vector<ReportVersion> out;
  for (auto& h : DV_TRY(storage::read_rows<VersionHead>(st))) {
    // Filled by position, so the values must follow the order of ReportVersion's members. The last
    // one, the snapshot, is left empty, and a caller can't tell that from a version stored with an
    // empty snapshot.
    out.push_back(ReportVersion{h.id, h.report_no, std::move(h.reason), h.created_at, h.created_by, {}});
  }
  return out;
}

}  // namespace dv::results
