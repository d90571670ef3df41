#pragma once
// The analyzers table: the list every analyzer command reads, one analyzer
// found in it, and the save of one record with its audit entry. The readers
// run on the caller's locked connection.
#include <optional>
#include <vector>

#include "dv/analyzers/analyzer_config.h"
#include "dv/core/id_version.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::analyzers {

// Every live analyzer, inactive ones too, by name (byte order).
Result<std::vector<AnalyzerRow>, StoreError> list_analyzer_rows(storage::DatabaseGuard& g);

// The row of that list with this id; NotFound "analyzer" when there is none.
Result<AnalyzerRow, StoreError> get_analyzer(storage::DatabaseGuard& g, const Uuid& id);

// The analyzer an edit names and the version the form read.
using AnalyzerKey = IdVersion;

// The name and both texts are checked before the lock; the texts are stored
// exactly as received. Audits "analyzers.save" with {}. Answers the id.
Result<Uuid> run_save_analyzer(storage::Database& db, const storage::WriterIdentity& writer,
                               const std::optional<AnalyzerKey>& key, const AnalyzerInput& input);

}  // namespace dv::analyzers
