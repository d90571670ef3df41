#pragma once
// The Levey-Jennings chart of one material, read from the store.
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/qc/qc_records.h"
#include "dv/storage/database_lock.h"

namespace dv::qc {

// How many runs a chart shows.
inline constexpr std::int64_t kChartRuns = 60;

// The material (NotFound "QC material"), its 60 newest runs oldest first,
// their z-scores against the material's current target, and the observed
// mean and SD of their values. Only reads.
Result<QcChart, StoreError> load_qc_chart(storage::DatabaseGuard& g, const Uuid& material_id);

}  // namespace dv::qc
