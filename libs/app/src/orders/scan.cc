/*
 * Turns a scanned code into the ids of the orders it names, matching either an order number or the
 * number of one of the order's samples. The code is trimmed and upper-cased, one query finds the
 * orders, and cancelled ones are returned only when no live one was found.
 */
#include "dv/app/orders/scan.h"

#include "dv/app/auth/session_check.h"
#include "dv/core/unicode.h"
#include "dv/storage/record_rows.h"

namespace dv::orders {

namespace {

// One order a code names, and whether it is cancelled.
struct ScanHit {
  Uuid id;
  bool cancelled = false;
};

constexpr auto declare_record(record::Of<ScanHit>) {
  using namespace record::fields;
  // The cancelled flag is computed in SQL, not read from a column of its own, and its text names
  // the alias o, so a query using this list must call the orders table o.
  return record::table<ScanHit>("ScanHit", id("id", &ScanHit::id),
                                boolean("cancelled", &ScanHit::cancelled).selected_as("o.status = 'cancelled'"));
}

}  // namespace

Result<std::vector<Uuid>, StoreError> find_scanned_orders(storage::DatabaseGuard& g, std::string_view code) {
  static const std::string sql =
      "SELECT " + storage::select_list<ScanHit>("o") +
      " FROM orders o WHERE o.deleted_at IS NULL AND (o.order_no = ?1 "
      "OR o.id IN (SELECT s.order_id FROM samples s WHERE s.sample_no = ?1 AND s.deleted_at IS NULL)) "
      "ORDER BY o.ordered_at DESC LIMIT 5";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, code));
  std::vector<Uuid> live, cancelled;
  for (const ScanHit& hit : DV_TRY(storage::read_rows<ScanHit>(st))) {
    (hit.cancelled ? cancelled : live).push_back(hit.id);
  }
  // Both lists keep the newest-first order. Hits A live, B cancelled and C live give A and C; B
  // alone gives B.
  if (!live.empty()) return live;
  return cancelled;
}

namespace {

Result<std::vector<Uuid>> scanned_orders(app::AppCore& app, std::string_view code) {
  auto g = DV_TRY(storage::lock_database(app.db));
  std::string upper = to_upper(trim(code));
  // A blank code gives an empty list, not an error, and skips the query.
  if (upper.empty()) return std::vector<Uuid>{};
  return DV_TRY(find_scanned_orders(g, upper));
}

}  // namespace

Result<std::vector<Uuid>> resolve_scan(app::AppCore& app, std::string_view token, std::string_view code) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  return scanned_orders(app, code);
}

Result<std::vector<Uuid>> resolve_scan(app::AppCore& app, const auth::Actor&, std::string code) {
  return scanned_orders(app, code);
}

}  // namespace dv::orders
