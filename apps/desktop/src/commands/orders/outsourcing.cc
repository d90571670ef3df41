/*
 * Sends tests to an outside lab, reverts that, and lists the outsourced rows. The two changes
 * reload the order only after the change has succeeded.
 */
#include "dv/app/orders/outsourcing.h"

#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/lifecycle_commands.h"

namespace dv::desktop {

// Several tests can go in one call, all to the same lab and under one order.
Result<orders::OrderDetail> outsource_tests(AppState& app, std::string token, Uuid order_id,
                                            std::vector<Uuid> order_test_ids, std::string lab) {
  DV_TRY(orders::outsource_tests(app, token, order_id, order_test_ids, lab));
  return orders::load_order_detail(app, order_id);
}

// Reverts a single test and takes a reason.
Result<orders::OrderDetail> revert_outsource(AppState& app, std::string token, Uuid order_id, Uuid order_test_id,
                                             std::string reason) {
  DV_TRY(orders::revert_outsource(app, token, order_id, order_test_id, reason));
  return orders::load_order_detail(app, order_id);
}

// With no rows the reply is an empty array.
Result<JsonText> outsourced(AppState& app, std::string token, bool received) {
  const auto rows = DV_TRY(orders::outsourced(app, token, received));
  json::Writer w;
  w.begin_array();
  for (const auto& row : rows) orders::write_json(w, row);
  w.end_array();
  return JsonText{w.take()};
}

}  // namespace dv::desktop
