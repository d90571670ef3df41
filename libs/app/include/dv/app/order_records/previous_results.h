#pragma once
// A patient's previous result of a parameter, which the delta check compares
// a new value with: read when a value is saved and when the result sheet is
// shown.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::results {

// The value of the same patient and parameter in the most recently completed
// other order (a live row with a value, of a test not cancelled), or none.
// The patient's orders are walked newest first (previous_orders_sql), each
// probed for the row (previous_value_sql) until one has it.
Result<std::optional<std::string>, StoreError> previous_result_value(storage::DatabaseGuard& g,
                                                                     const Uuid& patient_id,
                                                                     const Uuid& parameter_id,
                                                                     const Uuid& order_id);
extern const std::string_view previous_orders_sql;
extern const std::string_view previous_value_sql;

// The same for several parameters at once, by parameter (one without a
// previous result is left out): the patient's orders are walked once, each
// read whole (previous_values_sql) until every parameter has its value or
// the orders run out.
Result<std::map<Uuid, std::string>, StoreError> previous_result_values(storage::DatabaseGuard& g,
                                                                       const Uuid& patient_id,
                                                                       const std::set<Uuid>& parameter_ids,
                                                                       const Uuid& order_id);
extern const std::string_view previous_values_sql;

}  // namespace dv::results
