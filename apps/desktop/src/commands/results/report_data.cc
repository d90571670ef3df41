/*
 * Gets an order's report data through the service's print_report, and passes the token on to it.
 */
#include "dv/app/results/report_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/report_commands.h"

namespace dv::desktop {

Result<results::ReportData> report_data(AppState& app, std::string token, Uuid order_id) {
  return results::print_report(app, token, order_id);
}

}  // namespace dv::desktop
