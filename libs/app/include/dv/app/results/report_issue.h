#pragma once
// Issuing a numbered report version: the report as it stands, frozen as its
// snapshot text, with the amendment reason waiting under "amend:{order id}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::results {

// "amend:" and the order id.
std::string amendment_key(const Uuid& order_id);

// Issues the order's next version. Call it after the caller's own work has
// committed and without the lock held: it takes the lock itself, around the
// builder. When another issue stored a version meanwhile, the number, the
// reason and the report are read again and built anew (at most three tries).
Result<void> issue_report_version(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id);

// What the storing transaction found.
enum class VersionInsert { stored, number_taken };

// One transaction: if the order's report_version is still report_no - 1, the
// row, the order's new number, the removal of the amendment key when it still
// holds the reason used, and the "reports.issue" audit entry; otherwise
// nothing and number_taken.
Result<VersionInsert, StoreError> insert_report_version(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                        const Uuid& order_id, std::int64_t report_no,
                                                        const std::optional<std::string>& reason,
                                                        std::string_view snapshot, std::string_view key);
// Its body, inside the caller's transaction.
Result<VersionInsert, StoreError> store_report_version(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                       const Uuid& order_id, std::int64_t report_no,
                                                       const std::optional<std::string>& reason,
                                                       std::string_view snapshot, std::string_view key);

}  // namespace dv::results
