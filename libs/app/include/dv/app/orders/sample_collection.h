#pragma once
// Marking an order's tubes collected or rejected, and taking a wrongly
// marked tube back to pending. A tube cannot be taken back once results were
// entered after it was collected: they can only have come from it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/record/table.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::orders {

// One live tube with its order's status and the results measured on it.
struct SampleState {
  std::string sample_type;
  std::string status;  // "pending", "collected" or "rejected"
  std::optional<std::int64_t> collected_at;
  std::string order_status;
  std::int64_t result_count = 0;               // result rows with a value, cancelled tests included
  std::optional<std::int64_t> last_entry_at;  // the latest entered_at among them
};

// Read by the names kSampleStateSql gives its columns.
constexpr auto declare_record(record::Of<SampleState>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<SampleState>(
      "SampleState", text("sample_type", &SampleState::sample_type), text("status", &SampleState::status),
      field<Optional<TimeMs>>("collected_at", &SampleState::collected_at),
      text("order_status", &SampleState::order_status), integer("result_count", &SampleState::result_count),
      field<Optional<TimeMs>>("last_entry_at", &SampleState::last_entry_at));
}

// The one query of load_sample_state (?1 the tube's id); tests check its plan.
// The order_id terms repeat what the joins imply: they let SQLite reach the
// tube's tests and results through the order indexes instead of scanning
// order_tests by sample_id and results by order_test_id, neither of which is
// indexed.
inline constexpr std::string_view kSampleStateSql =
    "SELECT s.sample_type AS sample_type, s.status AS status, s.collected_at AS collected_at, "
    "o.status AS order_status, COUNT(r.id) AS result_count, MAX(r.entered_at) AS last_entry_at "
    "FROM samples s "
    "JOIN orders o ON o.id = s.order_id "
    "LEFT JOIN order_tests ot ON ot.order_id = s.order_id AND ot.sample_id = s.id AND ot.deleted_at IS NULL "
    "LEFT JOIN results r ON r.order_id = s.order_id AND r.order_test_id = ot.id AND r.value <> '' "
    "AND r.deleted_at IS NULL "
    "WHERE s.id = ?1 AND s.deleted_at IS NULL "
    "GROUP BY s.id";

// None when the tube has no live row.
Result<std::optional<SampleState>, StoreError> load_sample_state(storage::DatabaseGuard& g, const Uuid& sample_id);

// Writes status, collected_at, collected_by (the acting user) and
// reject_reason with the expected version.
Result<void, StoreError> update_sample_collection(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                  const Uuid& sample_id, std::int64_t expected_version,
                                                  std::string_view status, std::optional<std::int64_t> collected_at,
                                                  std::optional<std::string> reject_reason);

// Collects the tube, or rejects it when a reason that is not blank is given.
// Works from any status of the tube or its order.
Result<void> collect_sample(app::AppCore& app, std::string_view token, const Uuid& sample_id,
                            std::int64_t version, const std::optional<std::string>& reject_reason);

// Puts a collected tube back to pending (reason of 3+ characters).
Result<void> uncollect_sample(app::AppCore& app, std::string_view token, const Uuid& sample_id,
                              std::int64_t version, std::string_view reason);

// The commands' bodies, behind samples_collect in their rows.
Result<void> collect_sample(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                            std::optional<std::string> reject_reason);
Result<void> uncollect_sample(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                              std::string reason);

}  // namespace dv::orders
