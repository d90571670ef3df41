/*
 * Declares three summary blocks of the dashboard and the queries that answer them, one struct to a
 * query. Single figures sit beside lists of rows in these structs, and the lists are either
 * LabelValues, whose keys are picked in the record table, or small records of their own. Averages
 * are optional, so that having nothing to average differs from an average of 0. The blocks read
 * the period through AnalyticsParams; the operations block also needs the current time.
 */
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
  // Empty is a different answer from 0, which would mean an average of no days at all.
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
  // Held as a whole number, so a part of a minute can't be expressed here.
  std::int64_t minutes_late = 0;
};

struct OperationsStats {
  std::vector<LabelValues> cancel_reasons;
  std::int64_t unpaid_handovers = 0;
  std::int64_t unpaid_handover_amount = 0;
  std::vector<LabelValues> staff;  // (name, tests entered, orders verified)
  std::vector<OverdueOrder> overdue;
};

constexpr auto declare_record(record::Of<PatientMix>) {
  using namespace record::fields;
  using namespace record::codec;
  // NamedCounts sends the keys name, count and amount, so an age group of 12 patients goes out
  // with count 12 and amount 0. avg_bill is a Real and not paise, since an average need not be a
  // whole number.
  return record::table<PatientMix>("PatientMix", integer("male", &PatientMix::male),
                                   integer("female", &PatientMix::female), integer("other", &PatientMix::other),
                                   field<NamedCounts>("ages", &PatientMix::ages),
                                   field<Optional<Real>>("avg_bill", &PatientMix::avg_bill));
}

constexpr auto declare_record(record::Of<OutsideLab>) {
  using namespace record::fields;
  using namespace record::codec;
  // This table stands before the one of QualityStats, which names it through Record<OutsideLab>: a
  // function with a deduced return type can't be used until its body has been seen.
  return record::table<OutsideLab>("OutsideLab", text("lab", &OutsideLab::lab), integer("sent", &OutsideLab::sent),
                                   integer("received", &OutsideLab::received),
                                   field<Optional<Real>>("avg_days", &OutsideLab::avg_days));
}

constexpr auto declare_record(record::Of<QualityStats>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<QualityStats>(
      "QualityStats", integer("samples", &QualityStats::samples), integer("rejected", &QualityStats::rejected),
      field<NamedCounts>("reject_reasons", &QualityStats::reject_reasons), integer("results", &QualityStats::results),
      integer("abnormal", &QualityStats::abnormal), integer("critical", &QualityStats::critical),
      integer("by_analyzer", &QualityStats::by_analyzer), integer("amendments", &QualityStats::amendments),
      integer("send_backs", &QualityStats::send_backs), integer("qc_runs", &QualityStats::qc_runs),
      integer("qc_rejected", &QualityStats::qc_rejected),
      field<List<Record<OutsideLab>>>("outsourced", &QualityStats::outsourced));
}

constexpr auto declare_record(record::Of<OverdueOrder>) {
  using namespace record::fields;
  return record::table<OverdueOrder>("OverdueOrder", text("order_id", &OverdueOrder::order_id),
                                     text("order_no", &OverdueOrder::order_no),
                                     text("patient_name", &OverdueOrder::patient_name),
                                     integer("minutes_late", &OverdueOrder::minutes_late));
}

constexpr auto declare_record(record::Of<OperationsStats>) {
  using namespace record::fields;
  using namespace record::codec;
  // staff and cancel_reasons have the same C++ type, and only the key set chosen here tells them
  // apart. A staff row with the values 40 and 12 is sent as tests_entered 40 and verified 12;
  // under NamedCounts it would still compile but go out as count 40 and amount 12.
  return record::table<OperationsStats>(
      "OperationsStats", field<NamedCounts>("cancel_reasons", &OperationsStats::cancel_reasons),
      integer("unpaid_handovers", &OperationsStats::unpaid_handovers),
      paise("unpaid_handover_amount", &OperationsStats::unpaid_handover_amount),
      field<billing::LabelValuesAs<StaffWorkKeys>>("staff", &OperationsStats::staff),
      field<List<Record<OverdueOrder>>>("overdue", &OperationsStats::overdue));
}

BlockResult<PatientMix> query_patient_mix(db::Connection& c, const AnalyticsParams& p);
BlockResult<QualityStats> query_quality(db::Connection& c, const AnalyticsParams& p);
// The caller passes now in, so the query needs no clock of its own and can be repeated with a
// fixed time.
BlockResult<OperationsStats> query_operations(db::Connection& c, const AnalyticsParams& p, std::int64_t now);

}  // namespace dv::analytics
