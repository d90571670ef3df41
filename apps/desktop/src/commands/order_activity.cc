/*
 * Returns the audit entries of one order, passing the token on to the audit module.
 */
#include "dv/app/audit/audit_reading.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<audit::AuditEntries> order_activity(AppState& app, std::string token, Uuid order_id) {
  return audit::order_activity(app, token, order_id);
}

}  // namespace dv::desktop
