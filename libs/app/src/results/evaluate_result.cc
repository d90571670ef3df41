/*
 * Judges one result value: picks the reference range for the patient's sex and present age,
 * derives the flag and range text from it, then compares the value with the patient's previous one
 * where the parameter asks for that. Nothing is written; callers store the outcome themselves. One
 * overload loads the parameter first, the other takes it from a caller that already has it and so
 * avoids a read per result.
 */
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/results/result_engine.h"
#include "dv/domain/catalog/range_selection.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/results/judgement.h"
#include "dv/domain/results/result_number.h"

namespace dv::results {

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
  // No range may fit the patient, in which case the pointer is null and the judgement is made
  // without a band.
  const std::optional<catalog::RefRange> band = picked ? std::optional(*picked) : std::nullopt;

  const Judgement j = judge_value(row.result_kind, band, row.ref_override, p.normal_text, value);
  // The alert starts as false and stays so for a parameter without a delta limit or a value that
  // is not a number.
  ResultEvaluation out{j.range_text, false, j.flag};
  // The previous result is read only when there is something to compare.
  if (p.delta_pct && parse_result_number(value)) {
    const auto previous = DV_TRY(previous_result_value(g, patient.id, row.parameter_id, row.order_id));
    // A missing previous result and one that does not read as a number are treated alike: both
    // pass an empty optional on to the comparison.
    const std::optional<double> prev = previous ? parse_result_number(*previous) : std::nullopt;
    out.delta_alert = delta_alert_of(p.delta_pct, prev, value);
  }
  return out;
}

}  // namespace dv::results
