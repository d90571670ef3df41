#include "dv/domain/results/report_data.h"

#include <algorithm>

#include "dv/domain/settings/lab_settings_json.h"

namespace dv::results {
namespace {

void write_row(json::Writer& w, const ReportRow& r) {
  w.begin_object();
  w.member("name", r.name).member("value", r.value).member("unit", r.unit).member("range_text", r.range_text);
  w.member("flag", flag_name(r.flag)).member("remarks", r.remarks);
  w.end_object();
}

void write_test(json::Writer& w, const ReportTest& t) {
  w.begin_object();
  w.member("name", t.name).member("method", t.method).member("comment", t.comment).member("single", t.single);
  w.key("rows").begin_array();
  for (const auto& r : t.rows) write_row(w, r);
  w.end_array();
  w.member("external_lab", t.external_lab);
  w.end_object();
}

void write_section(json::Writer& w, const ReportSection& s) {
  w.begin_object();
  w.member("category", s.category);
  w.key("tests").begin_array();
  for (const auto& t : s.tests) write_test(w, t);
  w.end_array();
  w.end_object();
}

void write_signatory(json::Writer& w, const Signatory& s) {
  w.begin_object();
  w.member("role", s.role).member("name", s.name).member("qualification", s.qualification);
  w.member("registration_no", s.registration_no).member("signature_png_b64", s.signature_png_b64);
  w.end_object();
}

}  // namespace

std::string report_age_text(std::uint32_t days) {
  if (days < 60) return std::to_string(days) + " D";
  if (days < 730) return std::to_string(days / 30) + " M";
  return std::to_string(days / 365) + " Y";
}

void drop_verified_signatory(std::vector<Signatory>& signatories) {
  std::erase_if(signatories, [](const Signatory& s) { return s.role == kRoleVerifiedBy; });
}

void write_json(json::Writer& w, const ReportData& r) {
  w.begin_object();
  w.key("lab");
  settings::write_lab_settings(w, r.lab);
  w.member("order_no", r.order_no).member("ordered_at", r.ordered_at).member("patient_no", r.patient_no);
  w.member("patient_name", r.patient_name).member("age", r.age).member("sex", sex_text(r.sex));
  w.member("phone", r.phone).member("referrer", r.referrer).member("department", r.department);
  w.member("sample_nos", r.sample_nos).member("collected_at", r.collected_at).member("reported_at", r.reported_at);
  w.member("report_no", r.report_no).member("amendment_reason", r.amendment_reason);
  w.key("sections").begin_array();
  for (const auto& s : r.sections) write_section(w, s);
  w.end_array();
  w.member("pending_external", r.pending_external);
  w.key("signatories").begin_array();
  for (const auto& s : r.signatories) write_signatory(w, s);
  w.end_array();
  w.member("copy", r.copy).member("provisional", r.provisional).member("awaiting", r.awaiting);
  w.end_object();
}

std::string report_data_to_text(const ReportData& r) {
  json::Writer w;
  write_json(w, r);
  return w.take();
}

}  // namespace dv::results
