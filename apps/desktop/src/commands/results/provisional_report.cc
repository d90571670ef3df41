/*
 * Gets an order's provisional report data from the results service, which receives the token as it
 * came.
 */
#include "dv/app/results/report_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/report_commands.h"

namespace dv::desktop {

Result<results::ReportData> provisional_report(AppState& app, std::string token, Uuid order_id) {
  return results::provisional_report(app, token, order_id);
}

}  // namespace dv::desktop
