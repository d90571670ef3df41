// The full-data export's table list against the schema the migrations build:
// every column is exported or left out on purpose, and the list names nothing
// the schema lacks.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dv/app/exports/full_export.h"
#include "dv/storage/migrations.h"
#include "store_fixture.h"

namespace dv::exports {
namespace {

using namespace dv::storage::testing;

using Columns = std::set<std::string, std::less<>>;
using Schema = std::map<std::string, Columns, std::less<>>;

// Every table of a migrated database with its columns (SQLite's own tables
// left out).
Schema migrated_schema() {
  TempDir dir;
  const auto file = dir.path / "corvane.db";
  auto conn = storage::open_database(file, test_key()).value();
  storage::run_migrations(conn, dir.path, file, test_key()).value();
  Schema schema;
  auto st = conn.prepare(
                    "SELECT m.name, c.name FROM sqlite_schema m, pragma_table_info(m.name) c "
                    "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")
                .value();
  while (st.step().value()) schema[st.column_text(0)].insert(st.column_text(1));
  return schema;
}

const ExportTable* exported(std::string_view table) {
  for (const auto& t : export_tables()) {
    if (t.name == table) return &t;
  }
  return nullptr;
}

// The columns of `table` left out on purpose; whether the whole table is.
Columns left_out(std::string_view table, bool& whole_table) {
  Columns cols;
  whole_table = false;
  for (const auto& x : export_exclusions()) {
    if (x.table != table) continue;
    if (x.column.empty()) {
      whole_table = true;
    } else {
      cols.emplace(x.column);
    }
  }
  return cols;
}

const std::string kWhere = " (export_tables() or export_exclusions() in libs/app/src/exports/export_tables.cc)";

TEST(ExportSchema, EveryColumnIsExportedOrLeftOutOnPurpose) {
  const Schema schema = migrated_schema();
  ASSERT_FALSE(schema.empty());
  for (const auto& [table, columns] : schema) {
    bool whole_table = false;
    const Columns excluded = left_out(table, whole_table);
    const ExportTable* t = exported(table);
    if (whole_table) {
      EXPECT_EQ(t, nullptr) << table << " is both exported and left out" << kWhere;
      continue;
    }
    if (t == nullptr) {
      ADD_FAILURE() << "table " << table << " is neither exported nor left out on purpose" << kWhere;
      continue;
    }
    const auto dumped = export_columns(*t);
    const Columns in_file(dumped.begin(), dumped.end());
    for (const auto& column : columns) {
      const bool out = excluded.contains(column);
      EXPECT_TRUE(in_file.contains(column) != out)
          << table << "." << column << (out ? " is both exported and left out" : " is neither exported nor left out")
          << kWhere;
    }
  }
}

// A name the schema does not have would fail the export's SELECT, or hide a
// column that was renamed.
TEST(ExportSchema, TheListsNameOnlyWhatTheSchemaHas) {
  const Schema schema = migrated_schema();
  for (const auto& t : export_tables()) {
    const auto found = schema.find(t.name);
    if (found == schema.end()) {
      ADD_FAILURE() << "exported table " << t.name << " is not in the schema";
      continue;
    }
    for (std::string_view column : export_columns(t)) {
      EXPECT_TRUE(found->second.contains(column))
          << "exported column " << t.name << "." << column << " is not in the schema";
    }
  }
  for (const auto& x : export_exclusions()) {
    const auto found = schema.find(x.table);
    EXPECT_TRUE(found != schema.end() && (x.column.empty() || found->second.contains(x.column)))
        << "left-out " << x.table << (x.column.empty() ? "" : ".") << x.column << " is not in the schema";
  }
}

}  // namespace
}  // namespace dv::exports
