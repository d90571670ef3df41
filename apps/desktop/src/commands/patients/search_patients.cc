/*
 * Passes the search text unchanged, even when empty, to the patients module and returns the
 * matches.
 */
#include "dv/app/patients/patient_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/patient_commands.h"

namespace dv::desktop {

Result<std::vector<patients::Patient>> search_patients(AppState& app, std::string token, std::string q) {
  return patients::search_patients(app, token, q);
}

}  // namespace dv::desktop
