/*
 * Gives three plain result structs and, for each, a constexpr table that ties its members to field
 * names and codecs. The query functions take the caller's connection and one set of parameters,
 * and answer these structs inside a BlockResult: a single Kpis, or a vector of days or cells. A
 * new figure needs both a member and an entry in its table.
 */
#pragma once
// The dashboard's sales figures: the key figures of a period, the daily
// series and the weekday-by-hour heat map.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/analytics/block_sql.h"

namespace dv::analytics {

struct Kpis {
  std::int64_t orders = 0;
  std::int64_t cancelled = 0;
  std::int64_t patients = 0;
  std::int64_t new_patients = 0;
  std::int64_t tests = 0;
  std::int64_t gross = 0;
  std::int64_t discount = 0;
  std::int64_t billed = 0;
  std::int64_t collected = 0;
  // Its table entry is json_only, so reading the statement's row leaves it at 0 and it has to be
  // set separately.
  std::int64_t due = 0;
  std::int64_t refunds = 0;
  // Empty means there is no figure, which differs from a measured 0.0.
  std::optional<double> avg_tat_min;
  std::optional<double> on_time_pct;
};

struct DailyRow {
  std::string day;
  std::int64_t orders = 0;
  std::int64_t tests = 0;
  std::int64_t billed = 0;
  std::int64_t collected = 0;
};

struct HeatCell {
  std::int64_t dow = 0;  // 0 = Sunday
  std::int64_t hour = 0;
  std::int64_t orders = 0;
};

// Every figure but due is a column of the key-figure statement.
constexpr auto declare_record(record::Of<Kpis>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Kpis>(
      "Kpis", integer("orders", &Kpis::orders), integer("cancelled", &Kpis::cancelled),
      integer("patients", &Kpis::patients), integer("new_patients", &Kpis::new_patients),
      integer("tests", &Kpis::tests), paise("gross", &Kpis::gross), paise("discount", &Kpis::discount),
      paise("billed", &Kpis::billed), paise("collected", &Kpis::collected), paise("due", &Kpis::due).json_only(),
      paise("refunds", &Kpis::refunds), field<Optional<Real>>("avg_tat_min", &Kpis::avg_tat_min),
      field<Optional<Real>>("on_time_pct", &Kpis::on_time_pct));
}

// The Of tag picks the overload by type, and its template argument lets lookup find this function
// in the struct's own namespace, so keep the two together.
constexpr auto declare_record(record::Of<DailyRow>) {
  using namespace record::fields;
  // The paise fields are whole numbers of paise, so 12550 stands for 125.50 rupees.
  return record::table<DailyRow>("DailyRow", text("day", &DailyRow::day), integer("orders", &DailyRow::orders),
                                 integer("tests", &DailyRow::tests), paise("billed", &DailyRow::billed),
                                 paise("collected", &DailyRow::collected));
}

constexpr auto declare_record(record::Of<HeatCell>) {
  using namespace record::fields;
  return record::table<HeatCell>("HeatCell", integer("dow", &HeatCell::dow), integer("hour", &HeatCell::hour),
                                 integer("orders", &HeatCell::orders));
}

BlockResult<Kpis> query_kpis(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<DailyRow>> query_daily(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<HeatCell>> query_heatmap(db::Connection& c, const AnalyticsParams& p);

}  // namespace dv::analytics
