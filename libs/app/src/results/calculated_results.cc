/*
 * Works out the calculated results of an order and stores them. The rows are grouped by ordered
 * test, and each group goes through run_calculation together with values built from the patient's
 * age and sex. For each text that comes back, a callback judges it, saves it and updates the row
 * in memory. No transaction is opened here, so the caller's transaction decides whether the writes
 * made before a failure are kept.
 */
#include <map>

#include "dv/app/catalog/catalog_load.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/results/calculation.h"

namespace dv::results {
namespace {

// Each new text is judged like any value (no delta alert for a calculated
// one), written with source "calc", and kept on the row for what follows.
Result<void, StoreError> calculate_test(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const patients::Patient& patient, const std::vector<ResultRow*>& rows,
                                        const catalog::LoadedParameters& parameters, std::uint32_t age_days,
                                        std::int64_t now) {
  return run_calculation(rows, builtin_formula_values(age_days, patient.sex),
                         [&](ResultRow& row, const std::string& text) -> Result<void, StoreError> {
                           ResultValueWrite write{text, "", "calc", now, Flag::none, false};
                           // An empty text has nothing to judge: it skips the parameter lookup and
                           // is written with no flag, which also clears a flag left from an
                           // earlier value.
                           if (!text.empty()) {
                             auto p = parameters.find(row.parameter_id);
                             if (p == parameters.end()) return std::unexpected(StoreError::not_found("parameter"));
                             const ResultEvaluation e =
                                 DV_TRY(evaluate_result(g, patient, row, text, p->second.parameter));
                             write.flag = e.flag;
                             write.range_text = e.range_text;
                           }
                           // The row in memory changes only after the save has succeeded, so it
                           // does not run ahead of the database.
                           DV_TRY(save_result_value(g, writer, row.id, write));
                           apply_value_write(row, writer, write);
                           return {};
                         });
}

}  // namespace

Result<void, StoreError> compute_calculated_results(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                                    const patients::Patient& patient, const Uuid& order_id) {
  std::vector<ResultRow> rows = DV_TRY(load_order_results(g, order_id));
  const catalog::LoadedParameters parameters = DV_TRY(catalog::load_order_parameters(g, order_id));
  return compute_calculated_results(g, writer, patient, rows, parameters);
}

// Works on rows the caller has already loaded and changes them in place, so the caller sees the
// new values without reading again. The time and age are taken once and shared by all the tests of
// the order.
Result<void, StoreError> compute_calculated_results(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                                    const patients::Patient& patient, std::vector<ResultRow>& rows,
                                                    const catalog::LoadedParameters& parameters) {
  const std::int64_t now = g.clock().now_ms();
  const std::uint32_t age = patients::age_days_at(patient, now);
  // The pointers refer to elements of rows, which must not grow or shrink while the map is in use.
  // Two rows of one ordered test and one row of another make two groups, and a formula is given
  // only the rows of its own group.
  std::map<Uuid, std::vector<ResultRow*>> by_test;  // rows keep position order
  for (auto& r : rows) by_test[r.order_test_id].push_back(&r);
  for (const auto& [test_id, group] : by_test) DV_TRY(calculate_test(g, writer, patient, group, parameters, age, now));
  return {};
}

}  // namespace dv::results
