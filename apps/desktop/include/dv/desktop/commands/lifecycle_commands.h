#pragma once
// The commands that move a booked order along: status moves and handover,
// tube collection, test and discount edits, outsourcing. Each runs its
// service's transaction; those that change one order then answer its fresh
// detail, read after the commit (a failing read is answered, the change
// stays).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/orders/order_detail.h"
#include "dv/core/uuid.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// Status moves and the report handover.
Result<orders::OrderDetail> start_testing(AppState& app, std::string token, Uuid id, std::int64_t version);
Result<orders::OrderDetail> back_to_queue(AppState& app, std::string token, Uuid id, std::int64_t version);
Result<orders::OrderDetail> cancel_order(AppState& app, std::string token, Uuid id, std::int64_t version,
                                         std::string reason);
Result<std::int64_t> mark_delivered(AppState& app, std::string token, std::vector<Uuid> ids,
                                    std::optional<std::string> due_reason);
Result<orders::OrderDetail> mark_undelivered(AppState& app, std::string token, Uuid id, std::int64_t version,
                                             std::string reason);

// Tubes; both answer null.
Result<void> collect_sample(AppState& app, std::string token, Uuid id, std::int64_t version,
                            std::optional<std::string> reject_reason);
Result<void> uncollect_sample(AppState& app, std::string token, Uuid id, std::int64_t version, std::string reason);

// Test and discount edits.
Result<orders::OrderDetail> cancel_test(AppState& app, std::string token, Uuid id, std::int64_t version,
                                        Uuid order_test_id, std::string reason);
Result<orders::OrderDetail> restore_test(AppState& app, std::string token, Uuid id, std::int64_t version,
                                         Uuid order_test_id);
Result<orders::OrderDetail> edit_discount(AppState& app, std::string token, Uuid id, std::int64_t version,
                                          std::int64_t discount, std::string reason);

// Outsourcing.
Result<orders::OrderDetail> outsource_tests(AppState& app, std::string token, Uuid order_id,
                                            std::vector<Uuid> order_test_ids, std::string lab);
Result<orders::OrderDetail> revert_outsource(AppState& app, std::string token, Uuid order_id, Uuid order_test_id,
                                             std::string reason);
Result<JsonText> outsourced(AppState& app, std::string token, bool received);

}  // namespace dv::desktop
