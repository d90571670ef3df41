/*
 * Passes a day and a number of days to the billing module for the collection summary or its
 * detail; neither the token nor the range is checked in these wrappers.
 */
#include "dv/app/billing/collections.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/billing_commands.h"

namespace dv::desktop {

Result<billing::CollectionSummary> collection(AppState& app, std::string token, std::string day, std::uint32_t days) {
  return billing::run_collection(app, token, day, days);
}

Result<billing::CollectionDetail> collection_detail(AppState& app, std::string token, std::string day,
                                                    std::uint32_t days) {
  return billing::run_collection_detail(app, token, day, days);
}

}  // namespace dv::desktop
