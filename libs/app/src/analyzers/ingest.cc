/*
 * Turns batches of instrument results into rows of analyzer_results, each tied to a result row of
 * its sample's order where one matches. store_message_batch puts the message memory around
 * store_batch, so that a message sent again is answered without being stored twice. Both write
 * inside a transaction the caller owns, and after an error the caller must roll back, since
 * earlier rows of the batch may already be written. ingest_results is the entry that takes the
 * lock and the transaction itself.
 */
#include "dv/app/analyzers/ingest.h"

#include <map>

#include "count_detail.h"
#include "dv/app/analyzers/analyzer_queue.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/core/time.h"
#include "dv/core/unicode.h"
#include "dv/domain/results/value_checks.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"
#include "message_memory.h"
#include "store_batch.h"

namespace dv::analyzers {
namespace {

// The first row, in position order, whose parameter's code or name is the
// mapped code; calculated parameters never take instrument values.
const results::ResultRow* match_row(const std::vector<results::ResultRow>& rows, std::string_view code) {
  for (const auto& r : rows) {
    if (r.formula) continue;
    // Both tests are made on one row before the next is looked at, so an earlier row that matches
    // by name wins over a later one that matches by code. A row without a code can still match by
    // its name.
    if ((r.code && results::ascii_iequal(*r.code, code)) || results::ascii_iequal(r.name, code)) return &r;
  }
  return nullptr;
}

// A live sample's order.
struct SampleOrder {
  Uuid order_id;
};

constexpr auto declare_record(record::Of<SampleOrder>) {
  using namespace record::fields;
  return record::table<SampleOrder>("SampleOrder", id("order_id", &SampleOrder::order_id));
}

struct SampleRows {
  std::vector<results::ResultRow> rows;  // empty: no live sample
};

// One sample look-up, and one read of its order's rows, per sample number of
// the batch.
class BatchMatcher {
 public:
  explicit BatchMatcher(storage::DatabaseGuard& g) : g_(g) {}

  // The returned pointer stays good for the matcher's lifetime: a std::map does not move its
  // entries when others are added, and none is erased here.
  Result<const std::vector<results::ResultRow>*, StoreError> rows_of(const std::string& sample_no) {
    if (auto it = cache_.find(sample_no); it != cache_.end()) return &it->second.rows;
    auto st = DV_TRY(g_.conn().prepare_cached("SELECT order_id FROM samples WHERE sample_no = ?1 AND deleted_at IS NULL"));
    DV_TRY(st.bind(1, sample_no));
    SampleRows entry;
    if (const auto sample = DV_TRY(storage::read_row<SampleOrder>(st))) {
      entry.rows = DV_TRY(results::load_order_results(g_, sample->order_id));
    }
    // A sample that was not found is kept as an empty list, so its repeats in the batch cost no
    // further query.
    return &cache_.emplace(sample_no, std::move(entry)).first->second.rows;
  }

 private:
  storage::DatabaseGuard& g_;
  std::map<std::string, SampleRows> cache_;
};

// An analyzer's stored profile text.
struct StoredProfile {
  std::string profile;
};

constexpr auto declare_record(record::Of<StoredProfile>) {
  using namespace record::fields;
  return record::table<StoredProfile>("StoredProfile", text("profile", &StoredProfile::profile));
}

// The live analyzer's stored profile text, by its id alone.
Result<std::string, StoreError> stored_profile(storage::DatabaseGuard& g, const Uuid& analyzer_id) {
  auto st = DV_TRY(g.conn().prepare_cached("SELECT profile FROM analyzers WHERE id = ?1 AND deleted_at IS NULL"));
  DV_TRY(st.bind(1, analyzer_id));
  auto row = DV_TRY(storage::read_row<StoredProfile>(st));
  // This ends store_batch before its first insert, so nothing is queued for a deleted or unknown
  // analyzer.
  if (!row) return std::unexpected(StoreError::not_found("analyzer"));
  return std::move(row->profile);
}

}  // namespace

Result<std::uint64_t, StoreError> store_batch(storage::DatabaseGuard& g, const storage::WriterIdentity& system,
                                              const Uuid& analyzer_id, const std::vector<InstrumentResult>& batch) {
  // A stored profile that cannot be read does not fail the batch: the default profile takes its
  // place. A missing analyzer or a database error still does.
  const VendorProfile profile =
      read_vendor_profile(DV_TRY(stored_profile(g, analyzer_id))).value_or(default_vendor_profile());
  BatchMatcher matcher(g);
  for (const auto& r : batch) {
    // A code the profile does not map is matched as the instrument sent it.
    const auto mapped = profile.code_map.find(r.code);
    const std::string& code = mapped == profile.code_map.end() ? r.code : mapped->second;
    // The trimmed number serves both the look-up and the stored row, so padding sent by the
    // instrument neither hides a sample nor reaches the queue.
    const std::string sample_no(trim(r.sample_no));
    const results::ResultRow* row = match_row(*DV_TRY(matcher.rows_of(sample_no)), code);
    QueueRow queued;
    queued.analyzer_id = analyzer_id;
    queued.sample_no = sample_no;
    // The instrument's own code is stored here, not the mapped one used for matching.
    queued.analyzer_code = r.code;
    // A result without a matching row is still queued: it gets no parameter or result id from
    // here, and its status becomes "unmatched".
    if (row) {
      queued.parameter_id = row->parameter_id;
      queued.result_id = row->id;
    }
    queued.value = r.value;
    queued.unit = r.units;
    queued.instrument_flags = r.flags;
    queued.measured_at = instrument_time_ms(r.measured_at);
    queued.status = row ? "pending" : "unmatched";
    DV_TRY(storage::insert_row(
        g, storage::Table::analyzer_results, system, new_uuid_v7(),
        storage::columns_of<&QueueRow::analyzer_id, &QueueRow::sample_no, &QueueRow::analyzer_code,
                            &QueueRow::parameter_id, &QueueRow::result_id, &QueueRow::value, &QueueRow::unit,
                            &QueueRow::instrument_flags, &QueueRow::measured_at, &QueueRow::status>(queued)));
  }
  // One entry covers the whole batch and names no user. An empty batch is audited too, with a
  // count of 0.
  DV_TRY(storage::append_audit(g, std::nullopt, "analyzers.ingest",
                               storage::AuditEntity{storage::Table::analyzers, analyzer_id}, count_detail(batch.size())));
  return static_cast<std::uint64_t>(batch.size());
}

Result<IngestAnswer, StoreError> store_message_batch(storage::DatabaseGuard& g, const storage::WriterIdentity& system,
                                                     const Uuid& analyzer_id,
                                                     const std::vector<InstrumentResult>& batch,
                                                     const ReceivedMessage& message, std::int64_t received_at) {
  const ContentDigest digest = content_digest(message.content);
  // The look-up has to come before remember_message: the other way round, each message would find
  // its own row and be taken for a repeat.
  const MessageSeen seen = DV_TRY(look_up_message(g, analyzer_id, message.control_id, digest, received_at));
  // A repeat leaves before any write, so it adds no rows and no audit entry, and the time it was
  // remembered at is not renewed.
  if (seen.stored_before) return IngestAnswer{.resent = true};
  const std::uint64_t n = DV_TRY(store_batch(g, system, analyzer_id, batch));
  DV_TRY(remember_message(g, analyzer_id, message.control_id, digest, received_at));
  return IngestAnswer{.stored = n, .control_id_reused = seen.control_id_reused};
}

std::optional<std::int64_t> instrument_time_ms(const std::optional<LocalDateTime>& t) {
  if (!t) return std::nullopt;
  const std::int64_t days = days_since_epoch(Date{t->year, t->month, t->day});
  // Local time becomes UTC by subtracting the same offset for every date. With an offset of 3600,
  // 01:00:05 on day 1 gives 86400 + 3600 + 5 - 3600 = 86405 seconds, returned as 86405000 ms.
  const std::int64_t seconds = days * 86400 + t->hour * 3600 + t->minute * 60 + t->second - kLabUtcOffsetSeconds;
  return seconds * 1000;
}

Result<std::uint64_t> ingest_results(storage::Database& db, const storage::WriterIdentity& system,
                                     const Uuid& analyzer_id, const std::vector<InstrumentResult>& batch) {
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // An error here returns before the commit, and the transaction is rolled back with the rows
  // already inserted.
  const std::uint64_t n = DV_TRY(store_batch(g, system, analyzer_id, batch));
  DV_TRY(tx.commit());
  return n;
}

}  // namespace dv::analyzers
