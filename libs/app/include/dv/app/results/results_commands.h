#pragma once
// Result entry, verification and the reports in the shape the command table
// runs them: the table checks the session and the command's permission
// (results_enter to save and for the pending count and batch release,
// results_approve to send back, reports_print for the reports) before a body
// runs, and hands it the acting user. The release of one order checks for
// itself: its permission follows the verification setting.
#include <cstdint>
#include <string>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/results/report_data.h"
#include "dv/domain/results/save_results_input.h"

namespace dv::results {

// Saves the sheet, issues a report version when the save completed the order
// or amended it, and answers the order's detail.
Result<orders::OrderDetail> save_results(app::AppCore& app, const auth::Actor& actor, SaveResults input);

// Back to testing with the reason added to the bench note.
Result<orders::OrderDetail> send_back(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                      std::string reason);

// The number of orders awaiting verification.
Result<std::int64_t> pending_verification(app::AppCore& app, const auth::Actor& actor);

// Verification off only; the number of orders completed.
Result<std::int64_t> release_pending(app::AppCore& app, const auth::Actor& actor);

// A completed order's report, recorded as printed.
Result<ReportData> report_data(app::AppCore& app, const auth::Actor& actor, Uuid order_id);

// The marked interim report of an order still being tested.
Result<ReportData> provisional_report(app::AppCore& app, const auth::Actor& actor, Uuid order_id);

// An issued version from its snapshot, recorded as reprinted.
Result<ReportData> report_version(app::AppCore& app, const auth::Actor& actor, Uuid order_id, std::int64_t report_no);

}  // namespace dv::results
