/*
 * Records a sample's collection or takes it back, returning only success or failure and no order
 * detail.
 */
#include "dv/app/orders/sample_collection.h"

#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/lifecycle_commands.h"

namespace dv::desktop {

// An absent reject_reason is passed on as absent, not as empty text.
Result<void> collect_sample(AppState& app, std::string token, Uuid id, std::int64_t version,
                            std::optional<std::string> reject_reason) {
  return orders::collect_sample(app, token, id, version, reject_reason);
}

Result<void> uncollect_sample(AppState& app, std::string token, Uuid id, std::int64_t version, std::string reason) {
  return orders::uncollect_sample(app, token, id, version, reason);
}

}  // namespace dv::desktop
