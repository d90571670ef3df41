#pragma once
// The period's money exceptions: cancellations, refunds and reports handed
// over with money owed, each with totals, grouped reasons (and people) and
// the newest cases.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/analytics/block_sql.h"

namespace dv::analytics {

struct ExceptionRow {
  std::int64_t at = 0;  // 0 when no time was found
  std::string order_id;
  std::string order_no;
  std::string patient;
  std::string reason;
  std::optional<std::string> by;
  std::int64_t amount = 0;
  std::int64_t still_due = 0;
};

struct ExceptionStats {
  std::int64_t cancelled = 0;
  std::int64_t cancelled_value = 0;
  std::vector<LabelValues> cancel_reasons;
  std::vector<LabelValues> cancel_by;
  std::vector<ExceptionRow> cancels;
  std::int64_t refunds = 0;
  std::int64_t refund_amount = 0;
  std::vector<LabelValues> refund_reasons;
  std::vector<LabelValues> refund_by;
  std::vector<ExceptionRow> refund_list;
  std::int64_t unpaid = 0;
  std::int64_t unpaid_amount = 0;
  std::int64_t unpaid_open = 0;
  std::vector<LabelValues> unpaid_reasons;
  std::vector<ExceptionRow> unpaid_list;
};

// The case sets, each continuing the dashboard's WITH clause as x.
enum class ExceptionSet { cancellations, refunds, handovers };
// What cases may be grouped by: a closed list, each with its own fixed SQL.
enum class ExceptionGroupColumn { reason, by_name };

// A case set's count, the sum of its amounts and of what is still owed on
// them (0 but for the handovers).
struct CaseTotals {
  std::int64_t count = 0;
  std::int64_t amount = 0;
  std::int64_t still_due = 0;
};

constexpr auto declare_record(record::Of<CaseTotals>) {
  using namespace record::fields;
  return record::table<CaseTotals>("CaseTotals", integer("count", &CaseTotals::count),
                                   paise("amount", &CaseTotals::amount), paise("still_due", &CaseTotals::still_due));
}

constexpr auto declare_record(record::Of<ExceptionRow>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<ExceptionRow>(
      "ExceptionRow", time_ms("at", &ExceptionRow::at), text("order_id", &ExceptionRow::order_id),
      text("order_no", &ExceptionRow::order_no), text("patient", &ExceptionRow::patient),
      text("reason", &ExceptionRow::reason), field<Optional<Text>>("by", &ExceptionRow::by).stored_as("by_name"),
      paise("amount", &ExceptionRow::amount), paise("still_due", &ExceptionRow::still_due));
}

constexpr auto declare_record(record::Of<ExceptionStats>) {
  using namespace record::fields;
  using namespace record::codec;
  using S = ExceptionStats;
  using Cases = List<Record<ExceptionRow>>;
  return record::table<S>(
      "ExceptionStats", integer("cancelled", &S::cancelled), paise("cancelled_value", &S::cancelled_value),
      field<ReasonCounts>("cancel_reasons", &S::cancel_reasons), field<ReasonCounts>("cancel_by", &S::cancel_by),
      field<Cases>("cancels", &S::cancels), integer("refunds", &S::refunds),
      paise("refund_amount", &S::refund_amount), field<ReasonCounts>("refund_reasons", &S::refund_reasons),
      field<ReasonCounts>("refund_by", &S::refund_by), field<Cases>("refund_list", &S::refund_list),
      integer("unpaid", &S::unpaid), paise("unpaid_amount", &S::unpaid_amount),
      paise("unpaid_open", &S::unpaid_open), field<ReasonCounts>("unpaid_reasons", &S::unpaid_reasons),
      field<Cases>("unpaid_list", &S::unpaid_list));
}

BlockResult<CaseTotals> exception_totals(db::Connection& c, const AnalyticsParams& p, ExceptionSet set);
BlockResult<std::vector<LabelValues>> exception_groups(db::Connection& c, const AnalyticsParams& p, ExceptionSet set,
                                                       ExceptionGroupColumn column);
BlockResult<std::vector<ExceptionRow>> exception_list(db::Connection& c, const AnalyticsParams& p, ExceptionSet set);

BlockResult<ExceptionStats> query_exceptions(db::Connection& c, const AnalyticsParams& p);

}  // namespace dv::analytics
