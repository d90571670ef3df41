#pragma once
// Who the lab served (patient mix), how the work went (quality) and how the
// lab ran (operations) in the period.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/analytics/block_sql.h"

namespace dv::analytics {

struct PatientMix {
  std::int64_t male = 0;
  std::int64_t female = 0;
  std::int64_t other = 0;
  std::vector<LabelValues> ages;  // (group, patients, 0), youngest first
  std::optional<double> avg_bill;
};

struct OutsideLab {
  std::string lab;
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::optional<double> avg_days;
};

struct QualityStats {
  std::int64_t samples = 0;
  std::int64_t rejected = 0;
  std::vector<LabelValues> reject_reasons;
  std::int64_t results = 0;
  std::int64_t abnormal = 0;
  std::int64_t critical = 0;
  std::int64_t by_analyzer = 0;
  std::int64_t amendments = 0;
  std::int64_t send_backs = 0;
  std::int64_t qc_runs = 0;
  std::int64_t qc_rejected = 0;
  std::vector<OutsideLab> outsourced;
};

struct OverdueOrder {
  std::string order_id;
  std::string order_no;
  std::string patient_name;
  std::int64_t minutes_late = 0;
};

struct OperationsStats {
  std::vector<LabelValues> cancel_reasons;
  std::int64_t unpaid_handovers = 0;
  std::int64_t unpaid_handover_amount = 0;
  std::vector<LabelValues> staff;  // (name, tests entered, orders verified)
  std::vector<OverdueOrder> overdue;
};

BlockResult<PatientMix> query_patient_mix(db::Connection& c, const AnalyticsParams& p);
BlockResult<QualityStats> query_quality(db::Connection& c, const AnalyticsParams& p);
BlockResult<OperationsStats> query_operations(db::Connection& c, const AnalyticsParams& p, std::int64_t now);

void write_patients(json::Writer& w, const PatientMix& m);
void write_quality(json::Writer& w, const QualityStats& q);
void write_operations(json::Writer& w, const OperationsStats& o);

}  // namespace dv::analytics
