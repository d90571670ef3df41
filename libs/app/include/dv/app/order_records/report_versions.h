#pragma once
// Issued report versions of an order, read on the caller's locked connection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::results {

struct ReportVersion {
  Uuid id;
  std::int64_t report_no = 0;
  std::optional<std::string> reason;  // the amendment reason of that version
  std::int64_t created_at = 0;
  std::optional<Uuid> created_by;
  std::string snapshot;  // the report as issued, compact JSON

  bool operator==(const ReportVersion&) const = default;
};

// The order's live versions, newest first, snapshots included.
Result<std::vector<ReportVersion>, StoreError> list_report_versions(storage::DatabaseGuard& g, const Uuid& order_id);

// The same without reading the snapshots, for lists that show only number,
// reason and time (snapshot left empty).
Result<std::vector<ReportVersion>, StoreError> list_report_version_summaries(storage::DatabaseGuard& g,
                                                                             const Uuid& order_id);

}  // namespace dv::results
