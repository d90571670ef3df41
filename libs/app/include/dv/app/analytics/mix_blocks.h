#pragma once
// What the period sold and how it was paid: per test, per package, per
// payment mode.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/analytics/block_sql.h"

namespace dv::analytics {

struct TestRow {
  std::string test_id;
  std::string code;
  std::string name;
  std::string category;
  std::string sample_type;
  std::int64_t count = 0;
  std::int64_t billed = 0;
  std::optional<double> avg_tat_min;
  std::optional<double> on_time_pct;
  std::int64_t abnormal = 0;
  std::int64_t critical = 0;
  std::int64_t results = 0;
};

constexpr auto declare_record(record::Of<TestRow>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<TestRow>(
      "TestRow", text("test_id", &TestRow::test_id), text("code", &TestRow::code), text("name", &TestRow::name),
      text("category", &TestRow::category), text("sample_type", &TestRow::sample_type),
      integer("count", &TestRow::count), paise("billed", &TestRow::billed),
      field<Optional<Real>>("avg_tat_min", &TestRow::avg_tat_min),
      field<Optional<Real>>("on_time_pct", &TestRow::on_time_pct), integer("abnormal", &TestRow::abnormal),
      integer("critical", &TestRow::critical), integer("results", &TestRow::results));
}

BlockResult<std::vector<TestRow>> query_tests(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<LabelValues>> query_packages(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<LabelValues>> query_pay_modes(db::Connection& c, const AnalyticsParams& p);

// The price of each order's own billing line per test, one row per order and
// test: shared by the per-test and per-doctor figures. The statements that
// carry the prefix define it as the common table lp; the period's tables
// hold it as a table of that name.
inline constexpr std::string_view kTestLinePricesSelect =
    R"(SELECT l.order_id, l.ref_id AS test_id, min(l.price) AS price
         FROM order_lines l JOIN ao ON ao.id = l.order_id
         WHERE l.kind = 'test' AND l.deleted_at IS NULL GROUP BY l.order_id, l.ref_id)";
inline std::string test_line_prices(const AnalyticsParams& p) {
  if (p.sets == RowSets::tables) return {};
  return "\n, lp AS (" + std::string(kTestLinePricesSelect) + ")";
}

}  // namespace dv::analytics
