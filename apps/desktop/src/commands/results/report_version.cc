/*
 * Loads the report of an order picked by its report_no; token and number reach the results service
 * as given.
 */
#include "dv/app/results/report_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/report_commands.h"

namespace dv::desktop {

Result<results::ReportData> report_version(AppState& app, std::string token, Uuid order_id, std::int64_t report_no) {
  return results::load_report_version(app, token, order_id, report_no);
}

}  // namespace dv::desktop
