#pragma once
// A period's row sets (fo, ao, ft, inv) built once as temporary tables of the
// reading connection, so that a dashboard finds its orders, tests and
// invoices once rather than once per statement. Each table holds what its
// definition in the prefix selects, in the same order, with the indexes the
// blocks join on; a block reads them through params() with its own text.
// Two more tables hold what several blocks would each work out again: lp,
// the test line prices, and fr, the result figures of ft's tests per order
// test and person (from result_figures, or counted from results); the
// blocks that read them have a text for the tables.
// Build them inside the read transaction the blocks run in.
#include <functional>
#include <string_view>

#include "dv/app/analytics/block_sql.h"

namespace dv::analytics {

// How the audit entries of the period's orders are found: each order's by
// the index, or in one pass over the whole log (a period holding much of
// the lab). Both find the same entries.
enum class AuditRead { by_order, whole_log };
// The SELECT (reading fo) that finds them.
std::string_view audit_entries_select(AuditRead read);

class PeriodTables {
 public:
  // Replaces any tables of these names the connection still has.
  // What the tables are read for: every block, or the key figures alone
  // (the period before), which need neither the line prices nor the results.
  enum class Use { every_block, key_figures };

  // `step`, when given, is told the name of each table once it is made
  // (the benchmark's lap times).
  static BlockResult<PeriodTables> build(db::Connection& c, const AnalyticsParams& p,
                                         ResultFigures figures = ResultFigures::kept, Use use = Use::every_block,
                                         const std::function<void(std::string_view)>& step = {});

  PeriodTables(PeriodTables&& o) noexcept;
  PeriodTables& operator=(PeriodTables&&) = delete;
  PeriodTables(const PeriodTables&) = delete;
  PeriodTables& operator=(const PeriodTables&) = delete;
  // Drops the tables: a pooled connection keeps nothing of this period.
  ~PeriodTables();

  // The period's parameters, reading these tables.
  const AnalyticsParams& params() const { return params_; }

 private:
  PeriodTables(db::Connection& c, AnalyticsParams p) : conn_(&c), params_(std::move(p)) {}
  db::Connection* conn_;
  AnalyticsParams params_;
};

}  // namespace dv::analytics
