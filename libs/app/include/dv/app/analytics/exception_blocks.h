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

// (count, sum of amount) of one case set.
BlockResult<std::pair<std::int64_t, std::int64_t>> exception_totals(db::Connection& c, const AnalyticsParams& p,
                                                                    ExceptionSet set);
BlockResult<std::vector<LabelValues>> exception_groups(db::Connection& c, const AnalyticsParams& p, ExceptionSet set,
                                                       ExceptionGroupColumn column);
BlockResult<std::vector<ExceptionRow>> exception_list(db::Connection& c, const AnalyticsParams& p, ExceptionSet set);

BlockResult<ExceptionStats> query_exceptions(db::Connection& c, const AnalyticsParams& p);
void write_exceptions(json::Writer& w, const ExceptionStats& e);

}  // namespace dv::analytics
