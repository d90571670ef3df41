#include "dv/app/catalog/catalog_load.h"
#include "dv/app/results/result_engine.h"
#include "dv/domain/catalog/range_selection.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/results/judgement.h"
#include "dv/domain/results/result_number.h"
#include "dv/storage/record_rows.h"
#include "result_scalars.h"

namespace dv::results {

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
    if (auto row = DV_TRY(storage::read_row<rows::ValueText>(value))) return std::optional<std::string>(std::move(row->value));
  }
  return std::optional<std::string>{};
}

Result<ResultEvaluation, StoreError> evaluate_result(storage::DatabaseGuard& g, const patients::Patient& patient,
                                                     const ResultRow& row, std::string_view value) {
  const auto loaded = DV_TRY(catalog::load_parameter(g, row.parameter_id));
  return evaluate_result(g, patient, row, value, loaded.parameter);
}

Result<ResultEvaluation, StoreError> evaluate_result(storage::DatabaseGuard& g, const patients::Patient& patient,
                                                     const ResultRow& row, std::string_view value,
                                                     const catalog::CatalogParameter& p) {
  const std::uint32_t age = patients::age_days_at(patient, g.clock().now_ms());
  const catalog::RefRange* picked = catalog::pick_reference_range(p.ranges, patient.sex, age);
  const std::optional<catalog::RefRange> band = picked ? std::optional(*picked) : std::nullopt;

  const Judgement j = judge_value(row.result_kind, band, row.ref_override, p.normal_text, value);
  ResultEvaluation out{j.range_text, false, j.flag};
  const std::optional<double> v = parse_result_number(value);
  if (p.delta_pct && v) {
    const auto previous = DV_TRY(previous_result_value(g, patient.id, row.parameter_id, row.order_id));
    if (previous) {
      if (auto prev = parse_result_number(*previous)) out.delta_alert = delta_exceeds(*p.delta_pct, *v, *prev);
    }
  }
  return out;
}

}  // namespace dv::results
