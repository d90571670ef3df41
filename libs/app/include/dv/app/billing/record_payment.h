#pragma once
// Money taken against an order's bill, and money given back. Both commands
// share one body: the guard that keeps a payment within the due, or a refund
// within what was paid, runs inside the same transaction as the write, so
// two payments racing for one order cannot both pass on the same due.
#include <cstdint>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/payment.h"

namespace dv::billing {

enum class MoneyMove { payment, refund };

// billing_write for a payment, billing_refund for a refund; a refund's reason
// (5+ characters once trimmed) is checked before the database is touched.
// Only a payment loads the order, so money paid on a cancelled order can
// still be given back. Answers the order's detail, read after the lock is
// released; when that read fails the money stays recorded.
Result<orders::OrderDetail> record_payment(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                           std::int64_t amount, PaymentMode mode, std::string_view reference,
                                           std::string_view reason, MoneyMove move);

}  // namespace dv::billing
