/*
 * Returns one set of statistics records for a day and number of days, both passed unchanged to the
 * patients module with the token.
 */
#include "dv/app/patients/referrer_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/patient_commands.h"

namespace dv::desktop {

Result<std::vector<patients::ReferrerStats>> referrer_stats(AppState& app, std::string token, std::string day,
                                                            std::uint32_t days) {
  return patients::referrer_stats(app, token, day, days);
}

}  // namespace dv::desktop
