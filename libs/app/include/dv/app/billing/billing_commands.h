#pragma once
// The billing commands in the shape the command table runs them: the table
// checks the session and the command's permission (billing_write for a
// payment and the bill print, billing_refund for a refund, reports_finance
// for the collections) before a body runs, and hands it the acting user.
#include <cstdint>
#include <string>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/billing/invoice_print.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/collection.h"
#include "dv/domain/billing/payment.h"

namespace dv::billing {

// Money taken against the order's bill; answers the order's detail.
Result<orders::OrderDetail> add_payment(app::AppCore& app, const auth::Actor& actor, Uuid order_id,
                                        std::int64_t amount, PaymentMode mode, std::string reference);
// Money given back; the reason (5+ characters once trimmed) is checked first.
Result<orders::OrderDetail> refund(app::AppCore& app, const auth::Actor& actor, Uuid order_id, std::int64_t amount,
                                   PaymentMode mode, std::string reason);
// The lab settings and the order's detail, one audit entry.
Result<InvoicePrint> invoice_print(app::AppCore& app, const auth::Actor& actor, Uuid order_id);
// The day rule ("Date must be YYYY-MM-DD"), then the reads.
Result<CollectionSummary> collection(app::AppCore& app, const auth::Actor& actor, std::string day,
                                     std::uint32_t days);
Result<CollectionDetail> collection_detail(app::AppCore& app, const auth::Actor& actor, std::string day,
                                           std::uint32_t days);

}  // namespace dv::billing
