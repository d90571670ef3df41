/*
 * Reads the live rows of the analyzers table and saves one analyzer together with its audit entry.
 * The readers work under a guard the caller already holds, while the save takes the database lock
 * and opens a transaction itself, so the row and its audit entry are committed together or not at
 * all.
 */
#include "dv/app/analyzers/analyzer_store.h"

#include "dv/core/json/value.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::analyzers {

Result<std::vector<AnalyzerRow>, StoreError> list_analyzer_rows(storage::DatabaseGuard& g) {
  static const std::string sql =
      "SELECT " + storage::select_list<AnalyzerRow>() + " FROM analyzers WHERE deleted_at IS NULL ORDER BY name";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  return DV_TRY(storage::read_rows<AnalyzerRow>(st));
}

Result<AnalyzerRow, StoreError> get_analyzer(storage::DatabaseGuard& g, const Uuid& id) {
  // Searching the live list means a soft-deleted analyzer is answered as not found, just like an
  // unknown id.
  for (auto& row : DV_TRY(list_analyzer_rows(g))) {
    if (row.id == id) return std::move(row);
  }
  return std::unexpected(StoreError::not_found("analyzer"));
}

Result<Uuid> run_save_analyzer(storage::Database& db, const storage::WriterIdentity& writer,
                               const std::optional<AnalyzerKey>& key, const AnalyzerInput& input) {
  // Both checks come before the lock, so bad input is refused without waiting for the database.
  DV_TRY(check_analyzer_name(input.name));
  DV_TRY(parse_analyzer_config(input.profile, input.transport));
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const storage::Columns columns = storage::row_columns_of(input);
  Uuid id;
  if (key) {
    id = key->id;
    DV_TRY(storage::update_row(g, storage::Table::analyzers, writer, id, key->version, columns));
  } else {
    id = new_uuid_v7();
    DV_TRY(storage::insert_row(g, storage::Table::analyzers, writer, id, columns));
  }
  DV_TRY(storage::append_audit(g, writer.user_id, "analyzers.save", storage::AuditEntity{storage::Table::analyzers, id},
                               json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return id;
}

}  // namespace dv::analyzers
