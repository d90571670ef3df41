#pragma once
// The billing commands: payments and refunds against an order's bill, the
// bill print, and the collection reports.
#include <cstdint>
#include <string>

#include "dv/app/billing/invoice_print.h"
#include "dv/app/orders/order_detail.h"
#include "dv/desktop/command.h"
#include "dv/domain/billing/collection.h"
#include "dv/domain/billing/payment.h"

namespace dv::desktop {

struct AppState;

// billing_write; answers the order's detail.
Result<orders::OrderDetail> add_payment(AppState& app, std::string token, Uuid order_id, std::int64_t amount,
                                        billing::PaymentMode mode, std::string reference);
// billing_refund; answers the order's detail.
Result<orders::OrderDetail> refund(AppState& app, std::string token, Uuid order_id, std::int64_t amount,
                                   billing::PaymentMode mode, std::string reason);
// billing_write; the lab settings and the order's detail, one audit entry.
Result<billing::InvoicePrint> invoice_print(AppState& app, std::string token, Uuid order_id);
// reports_finance.
Result<billing::CollectionSummary> collection(AppState& app, std::string token, std::string day, std::uint32_t days);
Result<billing::CollectionDetail> collection_detail(AppState& app, std::string token, std::string day,
                                                    std::uint32_t days);

}  // namespace dv::desktop
