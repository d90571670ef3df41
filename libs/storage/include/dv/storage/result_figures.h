#pragma once
// What the dashboard counts of each order test's results, kept in the table
// result_figures by triggers on results as rows are written, so that a long
// span is read from one row per order test and person rather than counted
// from every result row of the span.
//
// One row per order test and person who entered (entered_by, '' for none):
//   valued       live rows with a value
//   abnormal     … of them flagged low, high or abnormal
//   critical     … of them flagged critical_low or critical_high
//   by_analyzer  … of them from an analyzer
//   entered      live rows of that person that are not calculated values,
//                with a value or not
// A live row adds to these when it has a value or was entered by a person
// and not calculated; a row that adds nothing has no row here, so the table
// holds no row whose valued and entered are both 0.
//
// It is derived from results alone: never journaled, exported or counted by
// support, and rebuilt from results whenever in doubt.
#include <functional>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

// The figures counted from result rows: "SELECT" the seven columns of the
// table (the key, then the sums) `from_and_where` (rows aliased r, a WHERE
// clause that the counted rows' own condition is added to) "GROUP BY" the
// key.
std::string count_result_figures_sql(std::string_view from_and_where);

// The migration's SQL: the table and its three triggers.
const std::string& result_figures_schema_sql();

// Where a long step writes its progress lines ("result figures: 40 % …").
using ProgressLog = std::function<void(const std::string&)>;

// Fills result_figures from every result row, added to whatever it holds
// (empty when the migration has just made it), inside the caller's
// transaction; a progress line every tenth of the rows.
Result<void, StoreError> fill_result_figures(db::Connection& conn, const ProgressLog& log);

// Counts the figures of one order test again from its results, in place of
// what the table holds for it. In the caller's write transaction.
Result<void, StoreError> recount_result_figures(db::Connection& conn, std::string_view order_test_id);

}  // namespace dv::storage
