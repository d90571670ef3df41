#include "dv/app/catalog/catalog_load.h"
#include "dv/app/results/result_engine.h"
#include "dv/domain/catalog/range_selection.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/results/judgement.h"
#include "dv/domain/results/result_number.h"

namespace dv::results {

// The patient's orders first (orders_patient), then each order's rows
// (results_order): a common parameter or status has far more rows than one
// patient has orders. CROSS JOIN fixes the loop order; the unary "+" keeps
// the status and parameter terms off their indexes.
const std::string_view previous_result_sql =
    "SELECT r.value, o.completed_at FROM orders o CROSS JOIN results r ON r.order_id = o.id "
    "WHERE o.patient_id = ?1 AND +r.parameter_id = ?2 AND o.id <> ?3 AND +o.status = 'completed' "
    "AND r.deleted_at IS NULL AND r.value <> '' "
    "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id AND ot.cancelled_at IS NOT NULL) "
    "ORDER BY o.completed_at DESC LIMIT 1";

Result<std::optional<std::string>, StoreError> previous_result_value(storage::DatabaseGuard& g,
                                                                     const Uuid& patient_id,
                                                                     const Uuid& parameter_id,
                                                                     const Uuid& order_id) {
  auto st = DV_TRY(g.conn().prepare_cached(previous_result_sql));
  DV_TRY(st.bind(1, patient_id));
  DV_TRY(st.bind(2, parameter_id));
  DV_TRY(st.bind(3, order_id));
  if (!DV_TRY(st.step())) return std::optional<std::string>{};
  return std::optional<std::string>(DV_TRY(st.get_text(0)));
}

Result<ResultEvaluation, StoreError> evaluate_result(storage::DatabaseGuard& g, const patients::Patient& patient,
                                                     const ResultRow& row, std::string_view value) {
  const auto loaded = DV_TRY(catalog::load_parameter(g, row.parameter_id));
  const catalog::CatalogParameter& p = loaded.parameter;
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
