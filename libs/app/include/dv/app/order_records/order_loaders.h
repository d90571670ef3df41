#pragma once
// Reading the rows of one order: bill lines, tubes and tests. Plain reads on
// a connection the caller has locked, usually inside the caller's
// transaction; none opens a transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/sqlite_error.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/orders/order_records.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/sqlite.h"

namespace dv::orders {

// Bill lines in the order they were written (created_at, then id).
Result<std::vector<OrderLine>, StoreError> load_order_lines(storage::DatabaseGuard& g, const Uuid& order_id);

// Tubes in sample_no text order.
Result<std::vector<Sample>, StoreError> load_samples(storage::DatabaseGuard& g, const Uuid& order_id);

enum class TestFilter { live, cancelled };

// The order's tests of one kind (live: cancelled_at NULL; cancelled: set),
// in position order, joined with their bill line and catalogue test (a test
// removed from the catalogue still joins).
Result<std::vector<OrderTest>, StoreError> load_order_tests(storage::DatabaseGuard& g, const Uuid& order_id,
                                                            TestFilter filter);

}  // namespace dv::orders
