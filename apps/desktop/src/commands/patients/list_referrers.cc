/*
 * Returns the referrers as typed records from the patients module, which gets the caller's token.
 */
#include "dv/app/patients/referrer_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/patient_commands.h"

namespace dv::desktop {

Result<std::vector<patients::Referrer>> list_referrers(AppState& app, std::string token) {
  return patients::list_referrers(app, token);
}

}  // namespace dv::desktop
