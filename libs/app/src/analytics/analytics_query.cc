/*
 * Turns a dashboard request into two parameter sets of equal length, the chosen days and the span
 * just before them. The order and number of the days are checked before parse_day_range gets the
 * count, and both periods share the trimmed filters.
 */
#include "dv/app/analytics/analytics_query.h"

#include "dv/core/time.h"
#include "dv/domain/orders/day_range.h"

namespace dv::analytics {
namespace {

constexpr std::string_view kSpaces = " \t\n\r\f\v";

// Trimmed; absent or blank gives absent.
std::optional<std::string> filter_value(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  auto first = v->find_first_not_of(kSpaces);
  if (first == std::string::npos) return std::nullopt;
  auto last = v->find_last_not_of(kSpaces);
  return v->substr(first, last - first + 1);
}

Result<std::int64_t> read_day(const std::string& text) {
  auto date = parse_sql_date(text);
  if (!date) return std::unexpected(ApiError::validation("Dates must be YYYY-MM-DD"));
  return days_since_epoch(*date);
}

}  // namespace

Result<DashboardPeriods> check_analytics_query(const AnalyticsQuery& q) {
  const std::int64_t first = DV_TRY(read_day(q.from_day));
  const std::int64_t last = DV_TRY(read_day(q.to_day));
  if (last < first) return std::unexpected(ApiError::validation("The end date is before the start date"));
  // Both end days count, so the same day twice gives 1.
  const std::int64_t days = last - first + 1;
  if (days > kMaxDashboardDays) return std::unexpected(ApiError::validation("Pick at most two years at a time"));

  const orders::DayRange span = DV_TRY(orders::parse_day_range(q.to_day, static_cast<std::uint32_t>(days)));
  AnalyticsParams current{.ref = filter_value(q.referrer),
                          .cat = filter_value(q.category),
                          .test = filter_value(q.test_id),
                          .from = span.from_ms,
                          .to = span.to_ms};
  // A blank category has already become absent, meaning no filter, so the empty category needs
  // this marker. It is replaced before the copy below, so that both periods filter alike.
  if (current.cat == "__none") current.cat = std::string();
  AnalyticsParams previous = current;
  // One period length earlier: 1000 to 1700 gives 300 to 1000. The statements exclude the end, so
  // no order falls into both periods.
  previous.from = 2 * span.from_ms - span.to_ms;
  previous.to = span.from_ms;
  return DashboardPeriods{static_cast<std::uint32_t>(days), std::move(current), std::move(previous)};
}

}  // namespace dv::analytics
