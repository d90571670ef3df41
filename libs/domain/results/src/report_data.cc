/*
 * Words a patient's age, removes one kind of signatory and writes a report as JSON text.
 */
#include "dv/domain/results/report_data.h"

#include <algorithm>

namespace dv::results {

std::string report_age_text(std::uint32_t days) {
  if (days < 60) return std::to_string(days) + " D";
  // Division truncates, so 729 days gives "24 M" and 730 gives "2 Y".
  if (days < 730) return std::to_string(days / 30) + " M";
  return std::to_string(days / 365) + " Y";
}

void drop_verified_signatory(std::vector<Signatory>& signatories) {
  std::erase_if(signatories, [](const Signatory& s) { return s.role == kRoleVerifiedBy; });
}

std::string report_data_to_text(const ReportData& r) {
  json::Writer w;
  record::write_json(w, r);
  return w.take();
}

}  // namespace dv::results
