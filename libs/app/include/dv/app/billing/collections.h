#pragma once
// The collection reports: read-only, no transaction of their own beyond the
// one read, no audit entry. A span is `days` lab days ending on `day`
// (0 counts as 1, above 366 as 366).
#include <cstdint>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/billing/collection.h"
#include "dv/storage/sqlite.h"

namespace dv::billing {

// Takings per mode and what was billed, for [start, end).
Result<CollectionSummary, StoreError> query_collection_summary(db::Connection& c, std::int64_t start,
                                                               std::int64_t end);
// Everything the collection screen shows, for [start, end), from the
// connection's one view of the database.
Result<CollectionDetail, StoreError> query_collection_detail(db::Connection& c, std::int64_t start,
                                                             std::int64_t end);

// reports_finance, the day rule ("Date must be YYYY-MM-DD"), then the reads.
Result<CollectionSummary> run_collection(app::AppCore& app, std::string_view token, std::string_view day,
                                         std::uint32_t days);
// The same checks. The collection CSV export relies on this contract:
// transactions newest first, at most 2000, each with at, kind, bill_no,
// patient_name, mode, amount, reference, reason and by_name.
Result<CollectionDetail> run_collection_detail(app::AppCore& app, std::string_view token, std::string_view day,
                                               std::uint32_t days);

}  // namespace dv::billing
