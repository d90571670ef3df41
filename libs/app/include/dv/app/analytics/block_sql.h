#pragma once
// What every dashboard block stands on: the common WITH prefix (fo, ao, ft,
// inv), a statement made of it and the block's own text with the five
// parameters bound, the readers of its rows by column name, and the keys
// the label lists are sent under.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/analytics/analytics_query.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/billing/collection.h"
#include "dv/storage/record_rows.h"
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
// The WHERE clauses that choose fo's orders (of orders o) and ft's order
// tests (of order_tests ot joined to tests t), for the period's tables.
std::string_view period_orders_where();
std::string_view counted_tests_where();

// Opens a WITH clause: the filtered orders (fo), the active ones (ao), their
// counted tests (ft) and their live invoices with the net paid (inv). Begins
// with a line break, ends with the closing parenthesis of inv.
std::string_view dashboard_cte_prefix();

// The prefix (or, when p reads the period's tables, a WITH clause naming
// the five parameters alone), one space and `own` (a SELECT, or ", x AS (…)"
// rows and a SELECT), prepared with :from, :to, :ref, :cat and :test bound.
db::SqlResult<db::Statement> block_statement(db::Connection& c, std::string_view own, const AnalyticsParams& p);

// The one row of a block statement, read by its columns' names; a
// statement without one is an error.
template <record::Declared R>
BlockResult<R> one_row(db::Connection& c, std::string_view own, const AnalyticsParams& p) {
  auto st = DV_TRY(block_statement(c, own, p));
  auto row = DV_TRY(storage::read_row<R>(st));
  if (!row) return std::unexpected(StoreError::not_found("dashboard row"));
  return std::move(*row);
}

// Every row of a block statement, read by its columns' names.
template <record::Declared R>
BlockResult<std::vector<R>> all_rows(db::Connection& c, std::string_view own, const AnalyticsParams& p) {
  auto st = DV_TRY(block_statement(c, own, p));
  return DV_TRY(storage::read_rows<R>(st));
}

// A text label and two figures, the shape of many dashboard lists: the same
// record the collection report uses.
using billing::LabelValues;
// Every row of a statement whose columns are label, value1 and value2.
BlockResult<std::vector<LabelValues>> label_rows(db::Connection& c, std::string_view own, const AnalyticsParams& p);

// The keys a list of label rows is sent under.
struct NamedCountKeys {
  static constexpr std::string_view struct_name = "struct NamedCount";
  static constexpr std::string_view label = "name", value1 = "count", value2 = "amount";
};
struct ReasonCountKeys {
  static constexpr std::string_view struct_name = "struct ReasonCount";
  static constexpr std::string_view label = "reason", value1 = "count", value2 = "amount";
};
struct StaffWorkKeys {
  static constexpr std::string_view struct_name = "struct StaffWork";
  static constexpr std::string_view label = "name", value1 = "tests_entered", value2 = "verified";
};
// [{"name", "count", "amount"}, …]: packages, payment modes, ages, reasons.
using NamedCounts = billing::LabelValuesAs<NamedCountKeys>;
// [{"reason", "count", "amount"}, …]: the exceptions' groups.
using ReasonCounts = billing::LabelValuesAs<ReasonCountKeys>;

// The local (+05:30) day of a UTC ms column as "YYYY-MM-DD", in SQL.
std::string sql_lab_day(std::string_view column);

}  // namespace dv::analytics
