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

 private:
  struct Waiting;
  void lead(storage::Database& db, std::chrono::steady_clock::time_point deadline, Waiting& own);

  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Waiting*> waiting_;  // guarded by mutex_
  bool leading_ = false;           // guarded by mutex_: a group is being stored
};

}  // namespace dv::analyzers
