#pragma once
// Result ingest: one decoded batch stored in the analyzer queue, each result
// matched where possible to its sample's order row ("pending") or left
// "unmatched". Nothing here writes an order's results.
#include <cstdint>
#include <optional>
#include <vector>

#include "dv/analyzers/decoder.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::analyzers {

// The instrument's wall-clock time, read as lab time (+05:30), as UTC ms.
std::optional<std::int64_t> instrument_time_ms(const std::optional<LocalDateTime>& t);

// One transaction under the database lock, taken here (the caller must not
// hold it): rows written by the system actor, one "analyzers.ingest"
// {"count":n} entry with no user. The stored profile is read afresh, so an
// edited code map applies to the next batch; an unreadable one maps nothing.
// Answers n; on any failure nothing is stored.
Result<std::uint64_t> ingest_results(storage::Database& db, const storage::WriterIdentity& system,
                                     const Uuid& analyzer_id, const std::vector<InstrumentResult>& batch);

}  // namespace dv::analyzers
