#pragma once
// Control runs in the store: the recent runs of a material, the insert of
// one, and recording a run judged by the Westgard rules.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/qc/qc_records.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::qc {

// The material's newest `limit` live runs, rejected ones included, returned
// oldest first. Runs recorded in the same millisecond keep the order in
// which they were entered.
Result<std::vector<QcRun>, StoreError> list_qc_runs(storage::DatabaseGuard& g, const Uuid& material_id,
                                                    std::int64_t limit);

// Inserts one run; answers its new id.
Result<Uuid, StoreError> insert_qc_run(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                       const Uuid& material_id, std::int64_t at, std::span<const WestgardRule> broken,
                                       double value, bool rejected, std::string_view comment);

// How many earlier runs a new run is judged with.
inline constexpr std::int64_t kHistoryRuns = 30;

// Records a run: "Enter a number" for a value that is not finite (before the
// lock), then one transaction: the material (NotFound "QC material", active
// or not), its 30 newest earlier runs and the new value judged against the
// material's current target, the run stored at the clock's time with its
// comment trimmed, and "qc.run" audited with {"rejected"}.
Result<QcRunOutcome> run_add_qc_run(storage::Database& db, const storage::WriterIdentity& writer,
                                    const Uuid& material_id, double value, std::string_view comment);

}  // namespace dv::qc
