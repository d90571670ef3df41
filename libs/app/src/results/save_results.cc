/*
 * Saves entered results for an order and hands back the order's fresh detail. The token overload
 * turns a session into an actor, and the actor overload does the work: it reads the order's
 * status, decides whether this is an amendment, stores the results, and issues a report if the
 * store step says one is due. The database lock is taken in short separate scopes, not held
 * throughout.
 */
#include "dv/app/results/save_results.h"

#include "dv/app/results/results_commands.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/core/unicode.h"
#include "report_due.h"

namespace dv::results {
namespace {

using orders::OrderStatus;

// A senior role counts whether it is the main role or one of the extra roles.
bool may_amend(const auth::Actor& actor) {
  auto senior = [](auth::Role r) { return r == auth::Role::admin || r == auth::Role::pathologist; };
  if (senior(actor.role)) return true;
  for (auth::Role r : actor.extra_roles) {
    if (senior(r)) return true;
  }
  return false;
}

}  // namespace

Result<orders::OrderDetail> save_results(app::AppCore& app, std::string_view token, const SaveResults& input) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::results_enter));
  return save_results(app, actor, input);
}

Result<orders::OrderDetail> save_results(app::AppCore& app, const auth::Actor& actor, SaveResults input) {
  OrderStatus status;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    status = DV_TRY(orders::load_order(g, input.order_id)).status;
  }
  bool amendment = false;
  if (status == OrderStatus::cancelled) return std::unexpected(ApiError::validation("Order is cancelled"));
  // The reason is trimmed before counting: " typo " leaves 4 characters and is refused, "typos"
  // has 5 and passes.
  if (status == OrderStatus::completed) {
    // The reason is judged before the role.
    if (!input.amendment_reason || char_count(trim(*input.amendment_reason)) < 5) {
      return std::unexpected(ApiError::validation("Changing a released report needs a reason (5+ characters)"));
    }
    if (!may_amend(actor)) {
      return std::unexpected(ApiError::validation("Only a pathologist or admin can amend a released report"));
    }
    amendment = true;
  }
  // load_settings takes the database lock itself, so the guard above is already released here.
  const settings::LabSettings settings = DV_TRY(app::load_settings(app));
  const SaveContext context{actor, app.clock.now_ms(), settings.require_verification, amendment};
  bool report_due = false;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    report_due = DV_TRY(save_order_results(g, input, context));
  }
  // Runs after the guard's scope has closed. An error here is returned even though
  // save_order_results has succeeded.
  if (report_due) DV_TRY(issue_due_report(app, actor, input.order_id));
  return orders::load_order_detail(app, input.order_id);
}

}  // namespace dv::results
