#include "dv/app/qc/qc_runs.h"

#include <cmath>

#include "dv/app/qc/qc_materials.h"
#include "dv/core/api_error.h"
#include "dv/core/json/value.h"
#include "dv/core/unicode.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::qc {
namespace {

// Newest first inside, served by qc_runs_material (material_id, at) and its
// rowid with no sort; rowid breaks ties of `at` in entry order.
constexpr std::string_view kRecentRuns =
    "SELECT id, value, at, violations, rejected, comment FROM ("
    "SELECT rowid, id, value, at, violations, rejected, comment FROM qc_runs "
    "WHERE material_id = ?1 AND deleted_at IS NULL ORDER BY at DESC, rowid DESC LIMIT ?2) ORDER BY at, rowid";

}  // namespace

Result<std::vector<QcRun>, StoreError> list_qc_runs(storage::DatabaseGuard& g, const Uuid& material_id,
                                                    std::int64_t limit) {
  auto st = DV_TRY(g.conn().prepare_cached(kRecentRuns));
  DV_TRY(st.bind_all(material_id, limit));
  std::vector<QcRun> runs;
  while (DV_TRY(st.step())) {
    QcRun r;
    r.id = DV_TRY(db::get_uuid(st, 0));
    r.value = DV_TRY(st.get_double(1));
    r.at = DV_TRY(st.get_int(2));
    r.violations = read_violations(DV_TRY(st.get_text(3)));
    r.rejected = DV_TRY(st.get_int(4)) != 0;
    r.comment = DV_TRY(st.get_text(5));
    runs.push_back(std::move(r));
  }
  return runs;
}

Result<Uuid, StoreError> insert_qc_run(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                       const Uuid& material_id, std::int64_t at, std::span<const WestgardRule> broken,
                                       double value, bool rejected, std::string_view comment) {
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, storage::Table::qc_runs, writer, id,
                             {{"material_id", material_id},
                              {"value", value},
                              {"at", at},
                              {"violations", violations_text(broken)},
                              {"rejected", rejected},
                              {"comment", comment}}));
  return id;
}

Result<QcRunOutcome> run_add_qc_run(storage::Database& db, const storage::WriterIdentity& writer,
                                    const Uuid& material_id, double value, std::string_view comment) {
  if (!std::isfinite(value)) return std::unexpected(ApiError::validation("Enter a number"));
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const QcMaterial material = DV_TRY(find_qc_material(g, material_id));

  std::vector<double> values;
  for (const QcRun& r : DV_TRY(list_qc_runs(g, material_id, kHistoryRuns))) values.push_back(r.value);
  values.push_back(value);
  QcRunOutcome outcome;
  outcome.violations = evaluate_westgard(values, material.mean, material.sd);
  outcome.rejected = rejects(outcome.violations);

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
