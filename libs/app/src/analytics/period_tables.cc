#include "dv/app/analytics/period_tables.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "dv/app/analytics/mix_blocks.h"

namespace dv::analytics {
namespace {

// The result figures of ft's tests per order test and person who entered
// them: what the per-test figures, the quality figures and the staff figures
// would otherwise each count from every result of the period. Kept ones are
// read by ft's order test ids, in the order of both.
constexpr std::string_view kKeptFigures = R"(
  SELECT f.order_test_id, nullif(f.entered_by, '') AS entered_by, f.valued, f.abnormal, f.critical,
         f.by_analyzer, f.entered
  FROM ft JOIN result_figures f ON f.order_test_id = ft.id)";

// The same counted from the results: one pass over the period's orders finds
// each of their results once by the index on order_id.
constexpr std::string_view kCountedFigures = R"(
  SELECT r.order_test_id, r.entered_by,
         sum(r.value <> '') AS valued,
         sum(r.value <> '' AND r.flag IN ('low','high','abnormal')) AS abnormal,
         sum(r.value <> '' AND r.flag IN ('critical_low','critical_high')) AS critical,
         sum(r.value <> '' AND r.source = 'analyzer') AS by_analyzer,
         sum(r.source <> 'calc') AS entered
  FROM (SELECT DISTINCT order_id FROM ft) o CROSS JOIN results r ON r.order_id = o.order_id
  JOIN ft ON ft.order_id = r.order_id AND ft.id = r.order_test_id
  WHERE r.deleted_at IS NULL
  GROUP BY r.order_test_id, r.entered_by)";

// Sets only the tables hold, built after the prefix's four.
constexpr RowSetDefinition kLinePrices{"lp", kTestLinePricesSelect};
constexpr std::string_view kFiguresName = "fr";
constexpr std::string_view kSharedNames[] = {kLinePrices.name, kFiguresName};

// What the blocks join and look up by: the order id of every set, the order
// test's id where results are matched to ft, and the line price of an order's
// test.
constexpr std::string_view kIndexes[] = {
    "CREATE INDEX temp.fo_id ON fo (id)",
    "CREATE INDEX temp.ao_id ON ao (id)",
    "CREATE INDEX temp.ft_order ON ft (order_id, id)",
    "CREATE INDEX temp.inv_order ON inv (order_id)",
};
constexpr std::string_view kSharedIndexes[] = {
    "CREATE INDEX temp.lp_order ON lp (order_id, test_id)",
};

void drop_tables(db::Connection& c) {
  for (std::string_view name : kSharedNames) (void)c.exec("DROP TABLE IF EXISTS temp." + std::string(name));
  for (const auto& set : row_set_definitions()) (void)c.exec("DROP TABLE IF EXISTS temp." + std::string(set.name));
  (void)c.exec("DROP TABLE IF EXISTS temp.sqlite_stat1");
}

// Binds the named parameters the statement uses; the definitions after fo
// use few of them or none.
db::SqlResult<void> bind_used(db::Statement& st, const AnalyticsParams& p) {
  const auto used = [&](const char* name) { return sqlite3_bind_parameter_index(st.handle(), name) != 0; };
  if (used(":from")) DV_TRY(st.bind(":from", p.from));
  if (used(":to")) DV_TRY(st.bind(":to", p.to));
  if (used(":ref")) DV_TRY(st.bind(":ref", p.ref));
  if (used(":cat")) DV_TRY(st.bind(":cat", p.cat));
  if (used(":test")) DV_TRY(st.bind(":test", p.test));
  return {};
}

db::SqlResult<void> create_table(db::Connection& c, const RowSetDefinition& set, const AnalyticsParams& p) {
  auto st = DV_TRY(c.prepare("CREATE TEMP TABLE " + std::string(set.name) + " AS " + std::string(set.select)));
  DV_TRY(bind_used(st, p));
  return st.run();
}

}  // namespace

BlockResult<PeriodTables> PeriodTables::build(db::Connection& c, const AnalyticsParams& p, ResultFigures figures) {
  AnalyticsParams reading = p;
  reading.sets = RowSets::tables;
  drop_tables(c);
  PeriodTables tables(c, std::move(reading));
  // Each set reads the ones before it, now tables of the temp schema.
  for (const auto& set : row_set_definitions()) DV_TRY(create_table(c, set, p));
  for (std::string_view index : kIndexes) DV_TRY(c.exec(index));
  // The sizes of the sets, so that the planner walks the period's rows and
  // looks the lab's tables up by their indexes, not the other way round.
  DV_TRY(c.exec("ANALYZE temp"));
  DV_TRY(create_table(c, kLinePrices, p));
  DV_TRY(create_table(c, {kFiguresName, figures == ResultFigures::kept ? kKeptFigures : kCountedFigures}, p));
  for (std::string_view index : kSharedIndexes) DV_TRY(c.exec(index));
  DV_TRY(c.exec("ANALYZE temp.lp"));
  return tables;
}

PeriodTables::PeriodTables(PeriodTables&& o) noexcept
    : conn_(std::exchange(o.conn_, nullptr)), params_(std::move(o.params_)) {}

PeriodTables::~PeriodTables() {
  if (conn_) drop_tables(*conn_);
}

}  // namespace dv::analytics
