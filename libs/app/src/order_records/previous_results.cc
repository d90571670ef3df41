#include "dv/app/order_records/previous_results.h"

#include "dv/core/record/table.h"
#include "dv/storage/record_rows.h"

namespace dv::results {
namespace {

// A result row's value.
struct PreviousValue {
  std::string value;
};

constexpr auto declare_record(record::Of<PreviousValue>) {
  using namespace record::fields;
  return record::table<PreviousValue>("PreviousValue", text("value", &PreviousValue::value));
}

// A result row's value with its parameter.
struct PreviousParameterValue {
  Uuid parameter_id;
  std::string value;
};

constexpr auto declare_record(record::Of<PreviousParameterValue>) {
  using namespace record::fields;
  using P = PreviousParameterValue;
  return record::table<P>("PreviousParameterValue", id("parameter_id", &P::parameter_id), text("value", &P::value));
}

}  // namespace

// The patient's other completed orders, newest first (orders_patient), then
// each one's rows (results_order) until one holds a value for the parameter:
// a regular's newest order usually has it, and the other rows of the
// patient's years are never read. The unary "+" keeps the status and
// parameter terms off their indexes (a common status or parameter has far
// more rows than one patient has orders).
const std::string_view previous_orders_sql =
    "SELECT o.id FROM orders o WHERE o.patient_id = ?1 AND o.id <> ?2 AND +o.status = 'completed' "
    "ORDER BY o.completed_at DESC";
const std::string_view previous_value_sql =
    "SELECT r.value FROM results r WHERE r.order_id = ?1 AND +r.parameter_id = ?2 "
    "AND r.deleted_at IS NULL AND r.value <> '' "
    "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id AND ot.cancelled_at IS NOT NULL) "
    "LIMIT 1";
const std::string_view previous_values_sql =
    "SELECT r.parameter_id, r.value FROM results r WHERE r.order_id = ?1 "
    "AND r.deleted_at IS NULL AND r.value <> '' "
    "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id AND ot.cancelled_at IS NOT NULL)";

Result<std::optional<std::string>, StoreError> previous_result_value(storage::DatabaseGuard& g,
                                                                     const Uuid& patient_id,
                                                                     const Uuid& parameter_id,
                                                                     const Uuid& order_id) {
  auto orders = DV_TRY(g.conn().prepare_cached(previous_orders_sql));
  DV_TRY(orders.bind(1, patient_id));
  DV_TRY(orders.bind(2, order_id));
  auto value = DV_TRY(g.conn().prepare_cached(previous_value_sql));
  while (DV_TRY(orders.step())) {
    value.reset();
    DV_TRY(value.bind(1, DV_TRY(orders.get_text_view(0))));
    DV_TRY(value.bind(2, parameter_id));
    if (auto row = DV_TRY(storage::read_row<PreviousValue>(value))) return std::optional<std::string>(std::move(row->value));
  }
  return std::optional<std::string>{};
}

Result<std::map<Uuid, std::string>, StoreError> previous_result_values(storage::DatabaseGuard& g,
                                                                       const Uuid& patient_id,
                                                                       const std::set<Uuid>& parameter_ids,
                                                                       const Uuid& order_id) {
  std::map<Uuid, std::string> found;
  if (parameter_ids.empty()) return found;
  auto orders = DV_TRY(g.conn().prepare_cached(previous_orders_sql));
  DV_TRY(orders.bind(1, patient_id));
  DV_TRY(orders.bind(2, order_id));
  auto values = DV_TRY(g.conn().prepare_cached(previous_values_sql));
  while (found.size() < parameter_ids.size() && DV_TRY(orders.step())) {
    values.reset();
    DV_TRY(values.bind(1, DV_TRY(orders.get_text_view(0))));
    for (auto& row : DV_TRY(storage::read_rows<PreviousParameterValue>(values))) {
      // The first order that holds a parameter is its latest.
      if (parameter_ids.contains(row.parameter_id)) found.try_emplace(row.parameter_id, std::move(row.value));
    }
  }
  return found;
}

}  // namespace dv::results
