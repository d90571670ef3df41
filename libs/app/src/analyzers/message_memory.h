#pragma once
// What ingest remembers of the messages it stored: each analyzer's messages
// of the last 24 hours, by their control ID and their content's SHA-256, in
// the table analyzer_messages. Every call runs inside the caller's
// transaction (or savepoint) under the database lock, beside the results it
// stores, so a message is remembered exactly when its results are.
#include <array>
#include <cstdint>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::analyzers {

// How long a stored message is known again: longer than any instrument keeps
// sending a message it has no reply for.
inline constexpr std::int64_t kMessageMemoryMs = 24 * 60 * 60 * 1000;
// Messages past the day are forgotten together once the oldest is this much
// older still, rather than one with each message stored.
inline constexpr std::int64_t kForgetSlackMs = 60 * 60 * 1000;

using ContentDigest = std::array<std::uint8_t, 32>;

ContentDigest content_digest(std::string_view content);

struct MessageSeen {
  bool stored_before = false;      // this content, from this analyzer, within 24 hours
  bool control_id_reused = false;  // other content under the same (non-empty) control ID, within 24 hours
};

// The same content always has the same control ID (it is part of it), so
// both answers come from the analyzer's messages under that control ID.
Result<MessageSeen, StoreError> look_up_message(storage::DatabaseGuard& g, const Uuid& analyzer_id,
                                               std::string_view control_id, const ContentDigest& digest,
                                               std::int64_t received_at);

// Remembers the message as stored at received_at; forgets the messages more
// than 24 hours older once the oldest is over 25 hours old.
Result<void, StoreError> remember_message(storage::DatabaseGuard& g, const Uuid& analyzer_id,
                                          std::string_view control_id, const ContentDigest& digest,
                                          std::int64_t received_at);

}  // namespace dv::analyzers
