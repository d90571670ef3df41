/*
 * Passes the token and query unchanged to the audit module, which returns one page.
 */
#include "dv/app/audit/audit_reading.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<audit::AuditPage> audit_search(AppState& app, std::string token, audit::AuditQuery query) {
  return audit::audit_search(app, token, query);
}

}  // namespace dv::desktop
