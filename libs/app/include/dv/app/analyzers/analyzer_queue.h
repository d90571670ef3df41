#pragma once
// The analyzer queue: the waiting rows as the queue screen lists them, and
// staff's accept (the value goes into the order's result row, source
// "analyzer") and reject. Each batch is one transaction with one audit entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/id_version.h"
#include "dv/core/record/json.h"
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

// A queue row's status as stored; the store allows only these four.
struct QueueStatusText : record::codec::Text {
  static std::string ts(record::TsSink&) { return "'pending' | 'unmatched' | 'accepted' | 'rejected'"; }
};

// Read from analyzer_results (alias q) joined to its analyzer (a), its
// parameter (p) with the parameter's test (t), and its result row (r).
constexpr auto declare_record(record::Of<QueueRow>) {
  using namespace record::fields;
  using record::codec::Optional;
  return record::table<QueueRow>(
      "QueueRow", id("id", &QueueRow::id), integer("version", &QueueRow::version),
      id("analyzer_id", &QueueRow::analyzer_id), text("analyzer_name", &QueueRow::analyzer_name).selected_as("a.name"),
      text("sample_no", &QueueRow::sample_no), text("analyzer_code", &QueueRow::analyzer_code),
      field<Optional<record::codec::Id>>("parameter_id", &QueueRow::parameter_id),
      field<Optional<record::codec::Text>>("parameter_label", &QueueRow::parameter_label)
          .selected_as("CASE WHEN p.id IS NULL THEN NULL ELSE t.name || ' · ' || p.name END"),
      field<Optional<record::codec::Id>>("result_id", &QueueRow::result_id),
      field<Optional<record::codec::Id>>("order_id", &QueueRow::order_id).selected_as("r.order_id"),
      text("value", &QueueRow::value), text("unit", &QueueRow::unit),
      text("instrument_flags", &QueueRow::instrument_flags),
      field<Optional<record::codec::TimeMs>>("measured_at", &QueueRow::measured_at),
      time_ms("created_at", &QueueRow::created_at), field<QueueStatusText>("status", &QueueRow::status));
}

using record::write_json;

inline constexpr std::int64_t kQueueLimit = 500;

// The 500 newest waiting rows: "pending", and "unmatched" when asked for.
Result<std::vector<QueueRow>> list_queue(storage::Database& db, bool include_unmatched);

// A queued row and the version the screen read.
using QueuedKey = IdVersion;

// Every pair accepted, or none; audits "analyzers.accept" {"count":n} by the
// user. Answers n.
Result<std::uint64_t> run_accept_queued(storage::Database& db, const storage::WriterIdentity& user,
                                        const std::vector<QueuedKey>& keys, std::int64_t now_ms);

// Every pair rejected whatever its status, or none; audits
// "analyzers.reject" {"count":n}. Answers n.
Result<std::uint64_t> run_reject_queued(storage::Database& db, const storage::WriterIdentity& user,
                                        const std::vector<QueuedKey>& keys, std::int64_t now_ms);

}  // namespace dv::analyzers
