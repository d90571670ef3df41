/*
 * Stores control runs and judges each new one by the Westgard rules. A new value is placed after
 * the material's recent runs, the rules are evaluated over that series, and the run is saved with
 * the names of the broken rules and the verdict. The history is read and the run inserted under
 * one lock and one transaction, so the verdict rests on the runs stored at that moment.
 */
#include "dv/app/qc/qc_runs.h"

#include <cmath>

#include "dv/app/qc/qc_materials.h"
#include "dv/core/api_error.h"
#include "dv/core/json/value.h"
#include "dv/core/unicode.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/transaction.h"

namespace dv::qc {
namespace {

// Newest first inside, served by qc_runs_material (material_id, at) and its
// rowid with no sort; rowid breaks ties of `at` in entry order.
const std::string& recent_runs() {
  // The same column list serves the inner and the outer SELECT. The inner one picks the newest ?2
  // runs and the outer one turns them round to oldest first: with runs at times 1 to 5 and a limit
  // of 3, the answer is 3, 4, 5. The inner SELECT must also give out rowid, or the outer ORDER BY
  // could not use it.
  static const std::string columns = storage::select_list<QcRun>();
  static const std::string sql = "SELECT " + columns + " FROM (SELECT rowid, " + columns +
                                 " FROM qc_runs WHERE material_id = ?1 AND deleted_at IS NULL "
                                 "ORDER BY at DESC, rowid DESC LIMIT ?2) ORDER BY at, rowid";
  return sql;
}

}  // namespace

Result<std::vector<QcRun>, StoreError> list_qc_runs(storage::DatabaseGuard& g, const Uuid& material_id,
                                                    std::int64_t limit) {
  auto st = DV_TRY(g.conn().prepare_cached(recent_runs()));
  DV_TRY(st.bind_all(material_id, limit));
  return DV_TRY(storage::read_rows<QcRun>(st));
}

Result<Uuid, StoreError> insert_qc_run(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                       const Uuid& material_id, std::int64_t at, std::span<const WestgardRule> broken,
                                       double value, bool rejected, std::string_view comment) {
  const Uuid id = new_uuid_v7();
  QcRun run{id, value, at, {}, rejected, std::string(comment)};
  // The rules are stored by name, in the order the evaluation gave them.
  for (WestgardRule r : broken) run.violations.emplace_back(westgard_rule_name(r));
  storage::Columns columns = storage::columns_of<&QcRun::value, &QcRun::at, &QcRun::violations, &QcRun::rejected,
                                                 &QcRun::comment>(run);
  // The run record is written without its id and without a material: the id goes to insert_row by
  // itself, and the material is added here as an extra column.
  columns.insert(columns.begin(), storage::ColumnValue{"material_id", material_id});
  DV_TRY(storage::insert_row(g, storage::Table::qc_runs, writer, id, columns));
  return id;
}

Result<QcRunOutcome> run_add_qc_run(storage::Database& db, const storage::WriterIdentity& writer,
                                    const Uuid& material_id, double value, std::string_view comment) {
  // NaN and infinity are turned away before the lock is taken, so they never enter the history
  // that later runs are judged by.
  if (!std::isfinite(value)) return std::unexpected(ApiError::validation("Enter a number"));
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const QcMaterial material = DV_TRY(find_qc_material(g, material_id));

  std::vector<double> values;
  // The history is read before the insert and comes oldest first, so the new value can be appended
  // as the latest point and is present once. Earlier rejected runs are part of this history too,
  // as the query does not filter on the verdict.
  for (const QcRun& r : DV_TRY(list_qc_runs(g, material_id, kHistoryRuns))) values.push_back(r.value);
  values.push_back(value);
  QcRunOutcome outcome;
  outcome.violations = evaluate_westgard(values, material.mean, material.sd);
  outcome.rejected = rejects(outcome.violations);

  // A rejected run is stored like any other; the verdict travels in its own column and in the
  // audit detail.
  const Uuid id = DV_TRY(insert_qc_run(g, writer, material_id, g.clock().now_ms(), outcome.violations, value,
                                       outcome.rejected, trim(comment)));
  json::Object detail;
  detail.emplace_back("rejected", outcome.rejected);
  DV_TRY(storage::append_audit(g, writer.user_id, "qc.run", storage::AuditEntity{storage::Table::qc_runs, id},
                               json::Value(std::move(detail))));
  DV_TRY(tx.commit());
  return outcome;
}

}  // namespace dv::qc
