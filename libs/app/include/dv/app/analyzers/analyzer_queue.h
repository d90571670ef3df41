#pragma once
// The analyzer queue: the waiting rows as the queue screen lists them, and
// staff's accept (the value goes into the order's result row, source
// "analyzer") and reject. Each batch is one transaction with one audit entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::analyzers {

struct QueueRow {
  Uuid id;
  std::int64_t version = 0;
  Uuid analyzer_id;
  std::string analyzer_name;
  std::string sample_no;
  std::string analyzer_code;
  std::optional<Uuid> parameter_id;
  std::optional<std::string> parameter_label;  // "Test · Parameter"
  std::optional<Uuid> result_id;
  std::optional<Uuid> order_id;
  std::string value;
  std::string unit;
  std::string instrument_flags;
  std::optional<std::int64_t> measured_at;
  std::int64_t created_at = 0;
  std::string status;
};

void write_json(json::Writer& w, const QueueRow& r);

inline constexpr std::int64_t kQueueLimit = 500;

// The 500 newest waiting rows: "pending", and "unmatched" when asked for.
Result<std::vector<QueueRow>> list_queue(storage::Database& db, bool include_unmatched);

struct QueuedKey {
  Uuid id;
  std::int64_t version = 0;
};

// Every pair accepted, or none; audits "analyzers.accept" {"count":n} by the
// user. Answers n.
Result<std::uint64_t> run_accept_queued(storage::Database& db, const storage::WriterIdentity& user,
                                        const std::vector<QueuedKey>& keys, std::int64_t now_ms);

// Every pair rejected whatever its status, or none; audits
// "analyzers.reject" {"count":n}. Answers n.
Result<std::uint64_t> run_reject_queued(storage::Database& db, const storage::WriterIdentity& user,
                                        const std::vector<QueuedKey>& keys, std::int64_t now_ms);

}  // namespace dv::analyzers
