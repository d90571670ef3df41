#pragma once
// The bodies of the report commands: the final report, the provisional one
// while testing, and the reprint of an issued version from its snapshot.
#include <cstdint>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/results/report_data.h"

namespace dv::results {

// reports_print; a completed order's report, "duplicate" when it was printed
// before and reprints are marked. The earlier prints are counted and this
// print recorded in one transaction, so two prints at once cannot both be
// the original.
Result<ReportData> print_report(app::AppCore& app, std::string_view token, const Uuid& order_id);

// reports_print; the report of an order still being tested, marked
// provisional and without the verifier's line.
Result<ReportData> provisional_report(app::AppCore& app, std::string_view token, const Uuid& order_id);

// reports_print; the stored version with only its copy mark set.
Result<ReportData> load_report_version(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                       std::int64_t report_no);

}  // namespace dv::results
