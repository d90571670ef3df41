/*
 * Brings a database's schema up to the newest version in a list of migrations. The version reached
 * is the highest one recorded in schema_migrations; later migrations run in list order, each in
 * its own transaction together with its record. A database that already has a version is first
 * copied, encrypted, into the data folder, and a failed copy stops the run before any migration.
 */
#include "dv/storage/migrations.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "dv/core/api_error.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/encrypted_copy.h"
#include "dv/storage/transaction.h"

namespace dv::storage {
namespace {

constexpr std::string_view kCreateSchemaMigrations =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
    "applied_at INTEGER NOT NULL) STRICT;";

// The whole database as it is now, encrypted with the key, in
// "pre-migration/before-v{newest}-{now}.db", through a second connection.
Result<void, StoreError> take_safety_copy(const std::filesystem::path& data_dir, const std::filesystem::path& db_path,
                                          DatabaseKey key, std::int64_t newest, const Clock& clock) {
  auto folder = data_dir / "pre-migration";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(StoreError::integrity(io_error_text(ec)));
  // The name carries the version being moved to, not the one in the copy: going from v3 to v5
  // gives "before-v5-...". The time in milliseconds keeps the copies of repeated attempts apart.
  auto copy_path =
      folder / ("before-v" + std::to_string(newest) + "-" + std::to_string(clock.now_ms()) + ".db");
  auto second = DV_TRY(open_database(db_path, key));
  DV_TRY(export_encrypted_copy(second, copy_path, key));
  return {};
}

// "12.3 s" since `start`.
std::string seconds_since(std::chrono::steady_clock::time_point start) {
  // The steady clock is unaffected by changes to the system time.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// The change, its optional fill step and its record share one transaction, so a version is listed
// only if its whole change was committed. The SQL of a migration must therefore not commit on its
// own.
Result<void, StoreError> apply(db::Connection& conn, const Migration& m, const Clock& clock, const ProgressLog& log) {
  auto tx = DV_TRY(Transaction::begin(conn));
  DV_TRY(conn.exec(m.sql));
  if (m.fill) DV_TRY(m.fill(conn, log));
  auto record = DV_TRY(conn.prepare("INSERT INTO schema_migrations(version, name, applied_at) VALUES (?1, ?2, ?3)"));
  DV_TRY(record.bind_all(m.version, m.name, clock.now_ms()));
  DV_TRY(record.run());
  DV_TRY(tx.commit());
  return {};
}

}  // namespace

// Creates the bookkeeping table if it is absent, so this call may write. With no rows max() is
// NULL, which coalesce turns into 0, the version of a new database.
Result<std::int64_t, StoreError> current_schema_version(db::Connection& conn) {
  DV_TRY(conn.exec(kCreateSchemaMigrations));
  auto st = DV_TRY(conn.prepare("SELECT coalesce(max(version), 0) FROM schema_migrations"));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::sqlite("schema version query returned no rows"));
  return DV_TRY(st.get_int(0));
}

Result<void, StoreError> run_migration_list(db::Connection& live, const std::filesystem::path& data_dir,
                                            const std::filesystem::path& db_path, DatabaseKey key,
                                            std::span<const Migration> migrations, const Clock& clock,
                                            const ProgressLog& log) {
  const std::int64_t applied = DV_TRY(current_schema_version(live));
  // Takes the last entry as the highest version, so the list must be in ascending order.
  const std::int64_t newest = migrations.empty() ? 0 : migrations.back().version;
  if (applied > newest) {
    return std::unexpected(StoreError::integrity("database schema v" + std::to_string(applied) +
                                                 " is newer than this app (v" + std::to_string(newest) +
                                                 "); install the matching update"));
  }
  // Compared with the highest recorded version only: a migration added later with a lower number
  // would not run on this database.
  auto pending = [applied](const Migration& m) { return m.version > applied; };
  // Leaves before the safety copy, so opening an up-to-date database does not copy it.
  if (std::ranges::none_of(migrations, pending)) return {};

  // A new database's migrations run in no time and say nothing.
  const ProgressLog none;
  const ProgressLog& told = applied > 0 ? log : none;
  const auto say = [&](const std::string& line) {
    if (told) told(line);
  };
  if (applied > 0) {
    const auto start = std::chrono::steady_clock::now();
    DV_TRY(take_safety_copy(data_dir, db_path, key, newest, clock));
    say("schema: safety copy of v" + std::to_string(applied) + " taken in " + seconds_since(start));
  }
  BulkWrite bulk(live);
  // With v3 recorded and a list up to v5, v4 and v5 run. If v5 fails, v4 stays committed and the
  // next run starts at v5.
  for (const Migration& m : migrations) {
    if (!pending(m)) continue;
    const auto start = std::chrono::steady_clock::now();
    DV_TRY(apply(live, m, clock, told));
    say("schema: v" + std::to_string(m.version) + " " + std::string(m.name) + " applied in " + seconds_since(start));
  }
  return {};
}

Result<void, StoreError> run_migrations(db::Connection& live, const std::filesystem::path& data_dir,
                                        const std::filesystem::path& db_path, DatabaseKey key, const Clock& clock,
                                        const ProgressLog& log) {
  return run_migration_list(live, data_dir, db_path, key, built_in_migrations(), clock, log);
}

}  // namespace dv::storage
