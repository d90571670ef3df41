/*
 * Hands the token to the audit module and returns the people it lists.
 */
#include "dv/app/audit/audit_reading.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<audit::AuditPeople> audit_people(AppState& app, std::string token) { return audit::audit_people(app, token); }

}  // namespace dv::desktop
