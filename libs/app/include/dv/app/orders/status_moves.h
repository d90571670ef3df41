#pragma once
// Moving an order along its lifecycle from the board and the order page
// (queue → testing, testing → queue, queue → cancelled), and the handover of
// a finished report to the patient, which is a mark on a completed order and
// not a status. Each function runs its whole transaction and commits; the
// commands then answer the fresh order detail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/auth/permission.h"
#include "dv/domain/orders/order_status.h"
#include "dv/storage/row_writer.h"

namespace dv::orders {

// The one routine of the three status moves: permission, the status rule
// (before the version test, so a second click on a stale board row reads as
// a refused move, not a conflict), the write with the move's extra columns,
// the audit entry {"from", "to"}.
Result<void> transition_order_status(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                     std::int64_t version, auth::Permission permission, OrderStatus target,
                                     std::string_view audit_action, storage::Columns extra);

Result<void> start_testing(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version);
Result<void> back_to_queue(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version);
// The reason is judged before the session, as the cancel dialog asks for it
// first.
Result<void> cancel_order(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                          std::string_view reason);

// Marks each listed completed order handed over, all in one transaction; an
// order already handed over is skipped. Money still due needs a reason of 5+
// characters. Answers the number of orders newly marked.
Result<std::int64_t> mark_delivered(app::AppCore& app, std::string_view token, const std::vector<Uuid>& ids,
                                    const std::optional<std::string>& due_reason);

// Takes the handover mark back (reason of 5 to 200 characters).
Result<void> mark_undelivered(app::AppCore& app, std::string_view token, const Uuid& order_id,
                              std::int64_t version, std::string_view reason);

// The commands' bodies, behind the check their rows state: the move or the
// mark as above, then (but for mark_delivered) the order's detail as it now
// stands. start_testing and back_to_queue need results_enter, the handover
// reports_print.
Result<OrderDetail> start_testing(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version);
Result<OrderDetail> back_to_queue(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version);
Result<std::int64_t> mark_delivered(app::AppCore& app, const auth::Actor& actor, std::vector<Uuid> ids,
                                    std::optional<std::string> due_reason);
Result<OrderDetail> mark_undelivered(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                     std::string reason);
// cancel_order judges its reason before the session, so it keeps its token:
// cancel_order above, then the detail.
Result<OrderDetail> cancel_order_with_detail(app::AppCore& app, std::string_view token, Uuid id,
                                             std::int64_t version, std::string reason);

}  // namespace dv::orders
