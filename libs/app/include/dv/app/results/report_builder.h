#pragma once
// Assembling the printable report of one order, and its print history in the
// audit trail ("reports.print" and "reports.reprint" entries of the order).
#include <cstdint>
#include <optional>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/results/report_data.h"
#include "dv/storage/database_lock.h"

namespace dv::results {

// Builds the report from the order detail and the settings as they are now.
// Takes the database lock itself, once per step; the caller must not hold it.
// report_no and amendment_reason are those of the latest issued version (0
// and none before the first); copy "original", provisional false.
Result<ReportData> build_report_data(app::AppCore& app, const Uuid& order_id);
// The same on the caller's locked connection, in one read.
Result<ReportData, StoreError> build_report_data(storage::DatabaseGuard& g, const Uuid& order_id, std::int64_t now);

// The user's signature line under role, on the caller's locked connection.
// A user who cannot be read gives none; a signature that cannot be read
// gives a line without one.
std::optional<Signatory> load_signatory(storage::DatabaseGuard& g, const Uuid& user_id, std::string_view role);

// The order's earlier prints and reprints, of any version.
Result<std::int64_t, StoreError> count_report_prints(storage::DatabaseGuard& g, const Uuid& order_id);
// Takes the lock itself.
Result<std::int64_t> count_report_prints(app::AppCore& app, const Uuid& order_id);

// "reports.print" with {"report_no": n}, in a transaction of its own.
Result<void, StoreError> log_report_print(storage::DatabaseGuard& g, const Uuid& user_id, const Uuid& order_id,
                                          std::int64_t report_no);

// "reports.provisional" with {}, in a transaction of its own.
Result<void, StoreError> log_provisional_report(storage::DatabaseGuard& g, const Uuid& user_id, const Uuid& order_id);

}  // namespace dv::results
