#pragma once
// One batch's rows and its audit entry, inside the caller's transaction (or
// savepoint) under the database lock: what ingest and the group commit share.
#include <cstdint>
#include <vector>

#include "dv/analyzers/decoder.h"
#include "dv/app/ingest_queue.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::analyzers {

Result<std::uint64_t, StoreError> store_batch(storage::DatabaseGuard& g, const storage::WriterIdentity& system,
                                              const Uuid& analyzer_id, const std::vector<InstrumentResult>& batch);

// The batch of a message whose reply is held: nothing when the analyzer's
// results were stored from the same message within 24 hours, otherwise the
// batch as store_batch stores it, with the message remembered.
Result<IngestAnswer, StoreError> store_message_batch(storage::DatabaseGuard& g, const storage::WriterIdentity& system,
                                                     const Uuid& analyzer_id,
                                                     const std::vector<InstrumentResult>& batch,
                                                     const ReceivedMessage& message, std::int64_t received_at);

}  // namespace dv::analyzers
