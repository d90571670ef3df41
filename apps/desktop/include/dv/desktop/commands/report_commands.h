#pragma once
// The report commands: each answers the printable report record.
#include <cstdint>
#include <string>

#include "dv/desktop/command.h"
#include "dv/domain/results/report_data.h"

namespace dv::desktop {

struct AppState;

// reports_print; a completed order's report, recorded as printed.
Result<results::ReportData> report_data(AppState& app, std::string token, Uuid order_id);

// reports_print; the marked interim report of an order still being tested.
Result<results::ReportData> provisional_report(AppState& app, std::string token, Uuid order_id);

// reports_print; an issued version from its snapshot, recorded as reprinted.
Result<results::ReportData> report_version(AppState& app, std::string token, Uuid order_id, std::int64_t report_no);

}  // namespace dv::desktop
