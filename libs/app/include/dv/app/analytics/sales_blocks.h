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
  std::int64_t due = 0;
  std::int64_t refunds = 0;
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

BlockResult<Kpis> query_kpis(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<DailyRow>> query_daily(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<HeatCell>> query_heatmap(db::Connection& c, const AnalyticsParams& p);

void write_kpis(json::Writer& w, std::string_view key, const Kpis& k);
void write_daily(json::Writer& w, const std::vector<DailyRow>& rows);
void write_heatmap(json::Writer& w, const std::vector<HeatCell>& cells);

}  // namespace dv::analytics
