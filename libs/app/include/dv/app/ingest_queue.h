#pragma once
// The links' way into the store: batches of several links that wait for the
// database at the same moment share one commit, each inside a savepoint of
// its own. A batch that fails is rolled back alone and answered its error;
// the others are committed together. A synchronous commit is most of what a
// batch costs, so links at full speed share one instead of queueing for one
// each.
//
// The first batch to find no group being stored leads: it takes the database
// lock, then every batch waiting by then, stores them and commits. Batches
// that arrive meanwhile wait for the next group.
//
// The state (AppCore) holds the queue, so it is declared with the state; its
// body stores through the analyzers' ingest (src/analyzers/ingest_queue.cc).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dv/analyzers/decoder.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::analyzers {

// What storing one batch came to.
struct IngestAnswer {
  std::uint64_t stored = 0;  // results stored now
  // The batch's message was stored before (the instrument sent it again):
  // nothing is stored now, and the instrument is answered as stored.
  bool resent = false;
  // Another message of the last 24 hours had the same control ID; this one
  // is stored all the same.
  bool control_id_reused = false;
};

class IngestQueue {
 public:
  IngestQueue() = default;
  IngestQueue(const IngestQueue&) = delete;
  IngestQueue& operator=(const IngestQueue&) = delete;

  // Stores the batch as ingest_results does (rows by the system actor, one
  // "analyzers.ingest" {"count":n} entry, whole or not at all) and answers n
  // once it is committed. A batch whose group cannot have the database lock
  // by the deadline stores nothing and answers Internal "database busy". The
  // caller must not hold the database lock.
  Result<std::uint64_t> store(storage::Database& db, const storage::WriterIdentity& system, const Uuid& analyzer_id,
                              const std::vector<InstrumentResult>& batch,
                              std::chrono::steady_clock::time_point deadline);

  // As store, for the results of a message whose reply is held, received at
  // `received_at` (UTC ms): a message whose whole content this analyzer's
  // results were stored from within the last 24 hours stores nothing and is
  // answered `resent`; any other is stored and remembered, in the same
  // transaction as its results, so a message is known again exactly when
  // its results were committed, across restarts too.
  Result<IngestAnswer> store_message(storage::Database& db, const storage::WriterIdentity& system,
                                     const Uuid& analyzer_id, const std::vector<InstrumentResult>& batch,
                                     const ReceivedMessage& message, std::int64_t received_at,
                                     std::chrono::steady_clock::time_point deadline);

 private:
  struct Waiting;
  Result<IngestAnswer> wait_for_store(storage::Database& db, Waiting& own,
                                      std::chrono::steady_clock::time_point deadline);
  void lead(storage::Database& db, std::chrono::steady_clock::time_point deadline, Waiting& own);

  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Waiting*> waiting_;  // guarded by mutex_
  bool leading_ = false;           // guarded by mutex_: a group is being stored
};

}  // namespace dv::analyzers
