#pragma once
// What every dashboard block stands on: the common WITH prefix (fo, ao, ft,
// inv), a statement made of it and the block's own text with the five
// parameters bound, the readers of one-row and label rows, and the label-row
// writer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/analytics/analytics_query.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/billing/collection.h"
#include "dv/storage/sqlite.h"

namespace dv::analytics {

template <class T>
using BlockResult = Result<T, StoreError>;

// One row set of the prefix: its name and the SELECT that defines it, which
// reads the sets before it by name.
struct RowSetDefinition {
  std::string_view name;
  std::string_view select;
};
// fo, ao, ft and inv, in that order.
std::span<const RowSetDefinition> row_set_definitions();

// Opens a WITH clause: the filtered orders (fo), the active ones (ao), their
// counted tests (ft) and their live invoices with the net paid (inv). Begins
// with a line break, ends with the closing parenthesis of inv.
std::string_view dashboard_cte_prefix();

// The prefix (or, when p reads the period's tables, a WITH clause naming
// the five parameters alone), one space and `own` (a SELECT, or ", x AS (…)"
// rows and a SELECT), prepared with :from, :to, :ref, :cat and :test bound.
db::SqlResult<db::Statement> block_statement(db::Connection& c, std::string_view own, const AnalyticsParams& p);

// Steps to the first row; a statement without one is an error.
BlockResult<void> first_row(db::Statement& st);
// The first `columns` integers of the one row of a block statement.
BlockResult<std::vector<std::int64_t>> one_row_ints(db::Connection& c, std::string_view own, const AnalyticsParams& p,
                                                    int columns);
// A column that may be NULL, INTEGER or REAL, as a real.
db::SqlResult<std::optional<double>> opt_real(const db::Statement& st, int i);

// A text label and two figures, the shape of many dashboard lists: the same
// record the collection report uses.
using billing::LabelValues;
// Every row as (text, integer, integer).
BlockResult<std::vector<LabelValues>> map_label_values(db::Statement& st);

// key: [{"name", "count", "amount"}, …]; other key names for other lists.
void write_label_values(json::Writer& w, std::string_view key, const std::vector<LabelValues>& rows,
                        std::string_view label_key, std::string_view value1_key, std::string_view value2_key);
inline void write_named_counts(json::Writer& w, std::string_view key, const std::vector<LabelValues>& rows) {
  write_label_values(w, key, rows, "name", "count", "amount");
}

// The local (+05:30) day of a UTC ms column as "YYYY-MM-DD", in SQL.
std::string sql_lab_day(std::string_view column);

}  // namespace dv::analytics
