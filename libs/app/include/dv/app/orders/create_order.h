#pragma once
// Booking an order: in one transaction the patient, referrer and items are
// checked, the day's order number drawn, one tube per sample type, one bill
// line per item, one order test per test with an empty result row per
// parameter, the invoice with its financial-year number, an optional first
// payment and the audit entry "orders.create" are written.
#include <cstdint>
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"
#include "dv/domain/orders/create_order_input.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::orders {

struct CreateOrderRequest {
  CreateOrder input;
  Date date;  // the lab day of now
  storage::WriterIdentity writer;  // the acting user
  std::int64_t now = 0;  // every time stamp written
  std::string invoice_prefix;
};

// The whole booking inside the caller's open transaction: nothing is
// committed or rolled back here, so a caller can book many orders per
// transaction. Returns the new order's id.
Result<Uuid, StoreError> write_new_order(storage::DatabaseGuard& g, const CreateOrderRequest& request);

// write_new_order in a transaction of its own: committed, or rolled back
// whole with the error returned (no number drawn, nothing written).
Result<Uuid, StoreError> run_create_order(storage::DatabaseGuard& g, const CreateOrderRequest& request);

// The create_order command: orders_write, the input checks that need no
// database, the settings, one clock reading, the booking under the lock,
// then the new order's detail.
Result<OrderDetail> create_order(app::AppCore& app, std::string_view token, CreateOrder input);

// The command's body, behind orders_write in its row.
Result<OrderDetail> create_order(app::AppCore& app, const auth::Actor& actor, CreateOrder input);

}  // namespace dv::orders
