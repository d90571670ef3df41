#include "dv/storage/result_figures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace dv::storage {
namespace {

// Each column of result_figures and what one result row adds to it, with
// "R." standing for the row. The one place that says what a result counts
// for: the triggers, the fill and the recount are all made from it.
struct FigureColumn {
  std::string_view name;
  std::string_view term;
};
constexpr std::array<FigureColumn, 7> kColumns = {{
    {"order_test_id", "R.order_test_id"},
    {"entered_by", "coalesce(R.entered_by, '')"},
    {"valued", "R.value <> ''"},
    {"abnormal", "R.value <> '' AND R.flag IN ('low','high','abnormal')"},
    {"critical", "R.value <> '' AND R.flag IN ('critical_low','critical_high')"},
    {"by_analyzer", "R.value <> '' AND R.source = 'analyzer'"},
    {"entered", "R.entered_by IS NOT NULL AND R.source <> 'calc'"},
}};
constexpr std::size_t kKeyColumns = 2;
constexpr std::string_view kCounts = "R.deleted_at IS NULL AND (R.value <> '' OR (R.entered_by IS NOT NULL AND R.source <> 'calc'))";

std::string for_row(std::string_view text, std::string_view row) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "R.") {
      out += row;
      out += '.';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "(term), (term), …" of every column for that row.
std::string terms_of(std::string_view row) {
  std::string out;
  for (const auto& c : kColumns) {
    if (!out.empty()) out += ", ";
    out += for_row(c.term, row);
  }
  return out;
}

// Adds the figures of a row to its key's row, creating it when missing.
std::string add_sql(std::string_view select) {
  std::string sql = "INSERT INTO result_figures (";
  for (std::size_t i = 0; i < kColumns.size(); ++i) sql += (i ? ", " : "") + std::string(kColumns[i].name);
  sql += ")\n  ";
  sql += select;
  sql += "\n  ON CONFLICT (order_test_id, entered_by) DO UPDATE SET ";
  for (std::size_t i = kKeyColumns; i < kColumns.size(); ++i) {
    const std::string name(kColumns[i].name);
    sql += (i > kKeyColumns ? ", " : "") + name + " = " + name + " + excluded." + name;
  }
  return sql;
}

std::string key_of(std::string_view row) {
  return "order_test_id = " + for_row(kColumns[0].term, row) + " AND entered_by = " + for_row(kColumns[1].term, row);
}

// Takes what OLD added away again; a row left adding nothing goes.
std::string take_away_old_sql() {
  std::string sql = "UPDATE result_figures SET ";
  for (std::size_t i = kKeyColumns; i < kColumns.size(); ++i) {
    const std::string name(kColumns[i].name);
    sql += (i > kKeyColumns ? ", " : "") + name + " = " + name + " - (" + for_row(kColumns[i].term, "OLD") + ")";
  }
  sql += "\n  WHERE " + key_of("OLD") + " AND " + for_row(kCounts, "OLD") + ";\n  DELETE FROM result_figures WHERE " + key_of("OLD") +
         " AND valued = 0 AND entered = 0;";
  return sql;
}

// The WHERE also keeps the parser from reading the upsert's ON as a join's.
std::string add_new_sql() { return add_sql("SELECT " + terms_of("NEW") + " WHERE " + for_row(kCounts, "NEW")) + ";"; }

std::string make_schema_sql() {
  const std::string old_counts = for_row(kCounts, "OLD"), new_counts = for_row(kCounts, "NEW");
  std::string sql = R"(
-- What the dashboard counts of each order test's results, per person who
-- entered them ('' for none), kept by the triggers below as results are
-- written. Derived from results alone: never journaled or exported.
CREATE TABLE result_figures (
  order_test_id TEXT NOT NULL,
  entered_by TEXT NOT NULL,
  valued INTEGER NOT NULL,
  abnormal INTEGER NOT NULL,
  critical INTEGER NOT NULL,
  by_analyzer INTEGER NOT NULL,
  entered INTEGER NOT NULL,
  PRIMARY KEY (order_test_id, entered_by)
) STRICT, WITHOUT ROWID;
)";
  sql += "CREATE TRIGGER result_figures_insert AFTER INSERT ON results\nWHEN " + new_counts + "\nBEGIN\n  " +
         add_new_sql() + "\nEND;\n";
  sql += "CREATE TRIGGER result_figures_update AFTER UPDATE OF value, flag, source, entered_by, deleted_at, "
         "order_test_id ON results\nWHEN (" +
         old_counts + ") OR (" + new_counts + ")\nBEGIN\n  " + take_away_old_sql() + "\n  " + add_new_sql() +
         "\nEND;\n";
  sql += "CREATE TRIGGER result_figures_delete AFTER DELETE ON results\nWHEN " + old_counts + "\nBEGIN\n  " +
         take_away_old_sql() + "\nEND;\n";
  return sql;
}

// Rows of results read per statement of the fill: a tenth of the table's
// rowids at most, so that each writes its progress line.
constexpr int kFillSteps = 10;

}  // namespace

std::string count_result_figures_sql(std::string_view from_and_where) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    const std::string term = for_row(kColumns[i].term, "r");
    sql += (i ? ", " : "") + (i < kKeyColumns ? term : "sum(" + term + ")") + " AS " + std::string(kColumns[i].name);
  }
  sql += " ";
  sql += from_and_where;
  sql += " AND " + for_row(kCounts, "r") + " GROUP BY 1, 2";
  return sql;
}

const std::string& result_figures_schema_sql() {
  static const std::string sql = make_schema_sql();
  return sql;
}

Result<void, StoreError> fill_result_figures(db::Connection& conn, const ProgressLog& log) {
  // Rows in the order they were written, where the rows of one order test
  // lie together: each run of rows with one key is summed here and added
  // to its key's row once, so nothing is sorted and the additions walk the
  // table's keys nearly in order.
  auto bounds = DV_TRY(conn.prepare("SELECT min(rowid), max(rowid) FROM results"));
  if (!DV_TRY(bounds.step())) return std::unexpected(StoreError::sqlite("no bounds of results"));
  if (bounds.is_null(0)) return {};
  const std::int64_t first = bounds.column_int(0), last = bounds.column_int(1);
  auto rows = DV_TRY(conn.prepare("SELECT " + terms_of("r") + " FROM results r WHERE r.rowid >= ?1 AND r.rowid < ?2 AND " +
                                  for_row(kCounts, "r")));
  auto add = DV_TRY(conn.prepare(add_sql("SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE true")));
  std::string key_test, key_by;
  std::array<std::int64_t, kColumns.size() - kKeyColumns> sums{};
  bool open = false;
  const auto flush = [&]() -> Result<void, StoreError> {
    if (!open) return {};
    DV_TRY(add.bind_all(key_test, key_by, sums[0], sums[1], sums[2], sums[3], sums[4]));
    DV_TRY(add.run());
    add.reset();
    open = false;
    return {};
  };
  const std::int64_t step = (last - first) / kFillSteps + 1;
  for (int i = 0; i < kFillSteps; ++i) {
    const std::int64_t from = first + i * step;
    if (from > last) break;
    DV_TRY(rows.bind_all(from, from + step));
    while (DV_TRY(rows.step())) {
      const std::string_view test = DV_TRY(rows.get_text_view(0));
      const std::string_view by = DV_TRY(rows.get_text_view(1));
      if (!open || test != key_test || by != key_by) {
        DV_TRY(flush());
        key_test = test;
        key_by = by;
        sums = {};
        open = true;
      }
      for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += rows.column_int(static_cast<int>(kKeyColumns + k));
    }
    rows.reset();
    DV_TRY(flush());
    if (log) {
      const std::int64_t done = std::min<std::int64_t>(from + step - first, last - first + 1);
      log("result figures: " + std::to_string(done * 100 / (last - first + 1)) + " % of the results counted");
    }
  }
  return {};
}

Result<void, StoreError> recount_result_figures(db::Connection& conn, std::string_view order_test_id) {
  auto drop = DV_TRY(conn.prepare_cached("DELETE FROM result_figures WHERE order_test_id = ?1"));
  DV_TRY(drop.bind(1, order_test_id));
  DV_TRY(drop.run());
  // The test's rows, found through its order's.
  static const std::string recount =
      add_sql("SELECT " + terms_of("r") +
              " FROM results r WHERE r.order_id IN (SELECT ot.order_id FROM order_tests ot WHERE ot.id = ?1) "
              "AND r.order_test_id = ?1 AND " +
              for_row(kCounts, "r"));
  auto add = DV_TRY(conn.prepare_cached(recount));
  DV_TRY(add.bind(1, order_test_id));
  DV_TRY(add.run());
  return {};
}

}  // namespace dv::storage
