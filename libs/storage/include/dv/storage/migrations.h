#pragma once
// The schema grows by numbered migrations built into the program; the table
// schema_migrations records the ones a database has received.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/time.h"
#include "dv/storage/database.h"
#include "dv/storage/result_figures.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

struct Migration {
  std::string_view name;
  std::int64_t version;  // the schema version it brings the database to
  std::string_view sql;  // one batch, run in one transaction
  // Derived data the new tables are built with from what is stored, after
  // the batch and in its transaction; none for most.
  Result<void, StoreError> (*fill)(db::Connection&, const ProgressLog&) = nullptr;
};

// The built-in migrations, versions 1 to kSchemaVersion in order.
std::span<const Migration> built_in_migrations();
inline constexpr std::int64_t kSchemaVersion = 14;

// Creates schema_migrations when missing and returns the largest applied
// version (0 for a database without a schema).
Result<std::int64_t, StoreError> current_schema_version(db::Connection& conn);

// Brings the live database up to kSchemaVersion. Refuses a newer database
// (Integrity "database schema v{} is newer than this app (v{}); …"). Before
// running pending migrations on a database that already has a schema it
// writes an encrypted safety copy "pre-migration/before-v{9}-{now_ms}.db" in
// the data folder. Each migration and its record is one transaction. On a
// database that had a schema, the copy and each migration write a line with
// their time through `log`, and a long migration its progress.
Result<void, StoreError> run_migrations(db::Connection& live, const std::filesystem::path& data_dir,
                                        const std::filesystem::path& db_path, DatabaseKey key,
                                        const Clock& clock = system_clock(), const ProgressLog& log = {});

// The same runner over a given list (ascending versions); run_migrations is
// this with the built-in list. Tests use it to stop at an older version.
Result<void, StoreError> run_migration_list(db::Connection& live, const std::filesystem::path& data_dir,
                                            const std::filesystem::path& db_path, DatabaseKey key,
                                            std::span<const Migration> migrations,
                                            const Clock& clock = system_clock(), const ProgressLog& log = {});

}  // namespace dv::storage
