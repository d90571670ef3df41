#pragma once
// The referring doctors: the list for pickers and the doctors page, adding
// and editing one, and each one's orders and billed amount over a span of
// lab days. A doctor's phone is shown to admins only, and only admins change
// the phone of an existing referrer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/domain/patients/referrer.h"
#include "dv/domain/patients/row_key.h"
#include "dv/storage/database_lock.h"

namespace dv::patients {

// The command bodies take the acting user (the command table checks the
// session and permission first); the token-taking forms check for callers
// that hold a token.

// Any signed-in user: every live referrer by name, the phones blanked for
// users who are not admins.
Result<std::vector<Referrer>> list_referrers(app::AppCore& app, const auth::Actor& actor);
Result<std::vector<Referrer>> list_referrers(app::AppCore& app, std::string_view token);

// patients_write: the trimmed name ("Doctor name is required") and the
// normalised phone are checked for every caller; an edit by a non-admin
// keeps the stored phone. Audited "catalog.referrer_save". Answers the id.
Result<Uuid> save_referrer(app::AppCore& app, const auth::Actor& actor, std::optional<RowKey> id, ReferrerInput input);
Result<Uuid> save_referrer(app::AppCore& app, std::string_view token, const std::optional<RowKey>& key,
                           const ReferrerInput& input);

// The live, not cancelled orders booked in [from_ms, to_ms), grouped by
// referrer (none for walk-ins): how many, the sum of their live invoices'
// grand totals, and the latest booking time.
const std::string& referrer_stats_sql();  // its statement, for the plan check
Result<std::vector<ReferrerStats>, StoreError> query_referrer_stats(storage::DatabaseGuard& g, std::int64_t from_ms,
                                                                    std::int64_t to_ms);

// reports_finance: the count of days clamped to 1..366, the span of lab days
// ending on `day`, then query_referrer_stats.
Result<std::vector<ReferrerStats>> referrer_stats(app::AppCore& app, const auth::Actor& actor, std::string day,
                                                  std::uint32_t days);
Result<std::vector<ReferrerStats>> referrer_stats(app::AppCore& app, std::string_view token, std::string_view day,
                                                  std::uint32_t days);

}  // namespace dv::patients
