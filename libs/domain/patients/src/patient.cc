#include "dv/domain/patients/patient.h"

namespace dv::patients {

void write_json(json::Writer& w, const Patient& p) {
  w.begin_object();
  w.member("id", p.id.to_string());
  w.member("version", p.version);
  w.member("patient_no", p.patient_no);
  w.member("name", p.name);
  w.member("sex", sex_text(p.sex));
  w.key("dob");
  if (p.dob) w.string(p.dob->to_string()); else w.null();
  w.member("age_days", p.age_days);
  w.member("age_recorded_on", p.age_recorded_on.to_string());
  w.member("phone", p.phone);
  w.member("whatsapp", p.whatsapp);
  w.member("address", p.address);
  w.member("created_at", p.created_at);
  w.end_object();
}

void write_json(json::Writer& w, const std::vector<Patient>& list) {
  w.begin_array();
  for (const auto& p : list) write_json(w, p);
  w.end_array();
}

}  // namespace dv::patients
