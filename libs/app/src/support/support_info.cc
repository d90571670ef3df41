/*
 * Gathers a health report on the database and can write it to a file as indented JSON.
 * run_support_check builds the report on a snapshot connection. support_check returns it after a
 * permission check, and support_bundle also records an audit entry and saves the file. The
 * bundle's steps run in a fixed order: report, destination check, audit entry, file.
 */
#include "dv/app/support/support_info.h"

#include <nlohmann/json.hpp>

#include "dv/app/auth/session_check.h"
#include "dv/app/exports/sql_answer.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/platform/save_target.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/database.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/meta.h"
#include "dv/storage/migrations.h"
#include "dv/storage/snapshot.h"
#include "dv/storage/transaction.h"

namespace dv::support {

using exports::sql_answer;

// The names are joined straight into SQL text, because a table name cannot be bound as a
// parameter. Keep this a list of fixed literals. Its order is also the order of the counts in the
// report.
const std::vector<std::string_view>& support_count_tables() {
  static const std::vector<std::string_view> tables{
      "users",    "tests",    "test_parameters", "packages", "order_tests",      "patients",  "orders",
      "results",  "invoices", "payments",        "qc_runs",  "analyzer_results", "audit_log", "change_log"};
  return tables;
}

// The writer's text is parsed again just to print it with an indent of 2.
std::string support_info_pretty(const SupportInfo& s) {
  json::Writer w;
  write_json(w, s);
  // The ordered reader keeps the members in field order.
  return nlohmann::ordered_json::parse(w.str()).dump(2);
}

Result<SupportInfo> run_support_check(app::AppCore& app, std::string_view app_version) {
  // One read transaction on a snapshot connection: the counts, the chain and
  // the integrity checks see one state of the database, and the lab's
  // commands go on meanwhile (the checks read the whole file).
  return app.snapshots.with_snapshot([&](db::Connection& conn) -> Result<SupportInfo> {
    SupportInfo info;
    // A failed integrity check is a finding, kept in the report with its message. Errors from the
    // later steps end the whole check instead.
    auto integrity = storage::check_integrity(conn);
    info.integrity_ok = integrity.has_value();
    if (!integrity) info.integrity_error = display(integrity.error());
    for (std::string_view table : support_count_tables()) {
      auto st = DV_TRY(sql_answer(conn.prepare("SELECT count(*) FROM " + std::string(table))));
      // A count without grouping yields exactly one row, even for an empty table, so one step is
      // enough.
      DV_TRY(sql_answer(st.step()));
      info.counts.emplace_back(std::string(table), st.column_int(0));
    }
    info.app_version = std::string(app_version);
    info.schema_version = DV_TRY(storage::current_schema_version(conn));
    // verify_audit_chain returns an optional inside its result, and an empty one means the chain
    // holds.
    info.audit_chain_ok = !DV_TRY(storage::verify_audit_chain(conn)).has_value();
    info.last_backup_at = DV_TRY(storage::meta_get(conn, "last_backup_at"));
    info.generated_at = app.clock.now_ms();
    return info;
  });
}

Result<SupportInfo> support_check(app::AppCore& app, std::string_view app_version, std::string_view token) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  return run_support_check(app, app_version);
}

Result<SupportInfo> support_bundle(app::AppCore& app, std::string_view app_version, std::string_view token,
                                   std::string_view dest) {
  auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  return support_bundle(app, app_version, actor, dest);
}

Result<SupportInfo> support_bundle(app::AppCore& app, std::string_view app_version, const auth::Actor& actor,
                                   std::string_view dest) {
  SupportInfo info = DV_TRY(run_support_check(app, app_version));
  // Checked before the audit entry is written, so a refused destination leaves no entry.
  auto target = platform::check_save_target(dest, app.own_folders());
  if (!target) return std::unexpected(catalog::save_failure(target.error()));
  {
    // The entry is committed and the lock released before the file is written. A write that then
    // fails still leaves the entry in the log.
    auto g = DV_TRY(storage::lock_database(app.db));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    DV_TRY(storage::append_audit(g, actor.user_id, "support.bundle", std::nullopt, json::Value(json::Object{})));
    DV_TRY(tx.commit());
  }
  if (auto ec = storage::write_file_replacing(*target, support_info_pretty(info))) {
    return std::unexpected(catalog::save_failure(io_error_text(ec)));
  }
  return info;
}

}  // namespace dv::support
