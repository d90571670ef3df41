#include "dv/app/ingest_queue.h"

#include <algorithm>
#include <optional>

#include "dv/storage/transaction.h"
#include "store_batch.h"

namespace dv::analyzers {

struct IngestQueue::Waiting {
  const storage::WriterIdentity* system;
  const Uuid* analyzer_id;
  const std::vector<InstrumentResult>* batch;
  const ReceivedMessage* message;  // none: a batch with no reply held
  std::int64_t received_at;
  std::optional<Result<IngestAnswer>> answer;  // guarded by mutex_
};

namespace {

// Each batch in a savepoint of its own inside one transaction, then one
// commit. A failed batch is rolled back to its savepoint; when the failure
// ended the whole transaction (SQLite does so on a full disk or an I/O
// error), or the rollback to the savepoint fails, the batches stored before
// it in that transaction are lost with it and answered the same error, and
// the rest go on in a new one.
template <class Waiting>
std::vector<Result<IngestAnswer>> store_group(storage::DatabaseGuard& g, const std::vector<Waiting*>& group) {
  std::vector<Result<IngestAnswer>> answers(group.size(), IngestAnswer{});
  std::vector<std::size_t> in_transaction;
  std::optional<storage::Transaction> tx;
  const auto fail = [&](std::vector<std::size_t>& which, const ApiError& e) {
    for (std::size_t j : which) answers[j] = std::unexpected(e);
    which.clear();
  };
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (!tx) {
      auto begun = storage::Transaction::begin(g);
      if (!begun) {
        answers[i] = std::unexpected(ApiError(begun.error()));
        continue;
      }
      tx.emplace(std::move(*begun));
    }
    const Waiting& w = *group[i];
    auto stored = [&]() -> Result<IngestAnswer, StoreError> {
      DV_TRY(g.conn().exec("SAVEPOINT ingest_batch"));
      IngestAnswer a;
      if (w.message) {
        a = DV_TRY(store_message_batch(g, *w.system, *w.analyzer_id, *w.batch, *w.message, w.received_at));
      } else {
        a.stored = DV_TRY(store_batch(g, *w.system, *w.analyzer_id, *w.batch));
      }
      DV_TRY(g.conn().exec("RELEASE ingest_batch"));
      return a;
    }();
    if (stored) {
      answers[i] = *stored;
      in_transaction.push_back(i);
      continue;
    }
    const ApiError error(stored.error());
    answers[i] = std::unexpected(error);
    const bool undone =
        g.conn().in_transaction() && g.conn().exec("ROLLBACK TO ingest_batch; RELEASE ingest_batch").has_value();
    if (!undone) {
      // Nothing of this transaction may be committed now: roll back what is
      // left of it.
      fail(in_transaction, error);
      tx.reset();
    }
  }
  if (tx) {
    if (auto committed = tx->commit(); !committed) fail(in_transaction, ApiError(committed.error()));
  }
  return answers;
}

}  // namespace

Result<std::uint64_t> IngestQueue::store(storage::Database& db, const storage::WriterIdentity& system,
                                         const Uuid& analyzer_id, const std::vector<InstrumentResult>& batch,
                                         std::chrono::steady_clock::time_point deadline) {
  Waiting own{&system, &analyzer_id, &batch, nullptr, 0, std::nullopt};
  return DV_TRY(wait_for_store(db, own, deadline)).stored;
}

Result<IngestAnswer> IngestQueue::store_message(storage::Database& db, const storage::WriterIdentity& system,
                                                const Uuid& analyzer_id, const std::vector<InstrumentResult>& batch,
                                                const ReceivedMessage& message, std::int64_t received_at,
                                                std::chrono::steady_clock::time_point deadline) {
  Waiting own{&system, &analyzer_id, &batch, &message, received_at, std::nullopt};
  return wait_for_store(db, own, deadline);
}

Result<IngestAnswer> IngestQueue::wait_for_store(storage::Database& db, Waiting& own,
                                                 std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  waiting_.push_back(&own);
  while (!own.answer) {
    if (leading_) {
      answered_.wait(lock);
      continue;
    }
    leading_ = true;
    lock.unlock();
    lead(db, deadline, own);
    lock.lock();
    leading_ = false;
    answered_.notify_all();
  }
  return std::move(*own.answer);
}

void IngestQueue::lead(storage::Database& db, std::chrono::steady_clock::time_point deadline, Waiting& own) {
  auto g = storage::lock_database_until(db, deadline);
  std::vector<Waiting*> group;
  {
    std::lock_guard lock(mutex_);
    if (!g) {
      // Only this batch has waited its time out; the others try on their own.
      std::erase(waiting_, &own);
      own.answer = std::unexpected(g.error());
      return;
    }
    group.swap(waiting_);
  }
  auto answers = store_group(*g, group);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < group.size(); ++i) group[i]->answer = std::move(answers[i]);
}

}  // namespace dv::analyzers
