#pragma once
// Reading one order on a connection the caller has locked (usually inside the
// caller's transaction, so its own writes are seen).
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/orders/order.h"
#include "dv/storage/database_lock.h"

namespace dv::orders {

// The live order, or NotFound "order". A stored value that does not convert
// (an id that is no UUID, an unknown status) fails the whole read.
Result<Order, StoreError> load_order(storage::DatabaseGuard& g, const Uuid& id);

}  // namespace dv::orders
