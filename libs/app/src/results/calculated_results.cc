#include <map>
#include <unordered_map>

#include "dv/app/catalog/catalog_load.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/core/unicode.h"
#include "dv/domain/catalog/formula.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/results/calculation.h"
#include "dv/domain/results/result_number.h"

namespace dv::results {
namespace {

struct FormulaRow {
  ResultRow* row;
  catalog::FormulaExpr formula;
  std::string variable;  // the row's upper-cased name
};

Result<void, StoreError> calculate_test(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const patients::Patient& patient, const std::vector<ResultRow*>& rows,
                                        const catalog::LoadedParameters& parameters, std::uint32_t age_days,
                                        std::int64_t now) {
  // Only rows still calculated (source "calc" or empty) are recomputed; a
  // typed value in a formula row is kept and serves as a variable. A formula
  // that no longer parses leaves its row as it is.
  std::vector<FormulaRow> formulas;
  std::size_t formula_count = 0;
  for (ResultRow* r : rows) {
    if (!r->formula) continue;
    ++formula_count;
    if (r->source != "calc" && !r->value.empty()) continue;
    auto parsed = catalog::parse_formula(*r->formula);
    if (!parsed) continue;
    formulas.push_back({r, std::move(*parsed), to_upper(r->name)});
  }
  if (formula_count == 0) return {};

  catalog::FormulaValues vars =
      formula_variables(std::vector<const ResultRow*>(rows.begin(), rows.end()), age_days, patient.sex);
  std::unordered_map<std::string, std::string> current;
  for (const ResultRow* r : rows) current[r->id.to_string()] = r->value;

  // A chain against position order settles one link per pass; stopping at a
  // fixed five would leave a stale value that passes completeness.
  const std::size_t max_passes = max_calculation_passes(formula_count);
  for (std::size_t pass = 0; pass < max_passes; ++pass) {
    bool changed = false;
    for (const FormulaRow& f : formulas) {
      const std::string text = calculated_text(catalog::evaluate_formula(f.formula, vars), f.row->result_kind);
      if (auto n = parse_result_number(text)) {
        vars[f.variable] = *n;
      } else {
        vars.erase(f.variable);
      }
      std::string& stored = current[f.row->id.to_string()];
      if (text == stored) continue;
      ResultValueWrite write{text, "", "calc", now, Flag::none, false};
      if (!text.empty()) {
        auto p = parameters.find(f.row->parameter_id);
        if (p == parameters.end()) return std::unexpected(StoreError::not_found("parameter"));
        const ResultEvaluation e = DV_TRY(evaluate_result(g, patient, *f.row, text, p->second.parameter));
        write.flag = e.flag;
        write.range_text = e.range_text;
      }
      DV_TRY(save_result_value(g, writer, f.row->id, write));
      apply_value_write(*f.row, writer, write);
      stored = text;
      changed = true;
    }
    if (!changed) break;
  }
  return {};
}

}  // namespace

Result<void, StoreError> compute_calculated_results(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                                    const patients::Patient& patient, const Uuid& order_id) {
  std::vector<ResultRow> rows = DV_TRY(load_order_results(g, order_id));
  const catalog::LoadedParameters parameters = DV_TRY(catalog::load_order_parameters(g, order_id));
  return compute_calculated_results(g, writer, patient, rows, parameters);
}

Result<void, StoreError> compute_calculated_results(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                                    const patients::Patient& patient, std::vector<ResultRow>& rows,
                                                    const catalog::LoadedParameters& parameters) {
  const std::int64_t now = g.clock().now_ms();
  const std::uint32_t age = patients::age_days_at(patient, now);
  std::map<Uuid, std::vector<ResultRow*>> by_test;  // rows keep position order
  for (auto& r : rows) by_test[r.order_test_id].push_back(&r);
  for (const auto& [test_id, group] : by_test) DV_TRY(calculate_test(g, writer, patient, group, parameters, age, now));
  return {};
}

}  // namespace dv::results
