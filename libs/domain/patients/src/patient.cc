/*
 * Writes a list of patients as one JSON array, in list order.
 */
#include "dv/domain/patients/patient.h"

namespace dv::patients {

void write_json(json::Writer& w, const std::vector<Patient>& list) {
  w.begin_array();
  for (const auto& p : list) write_json(w, p);
  w.end_array();
}

}  // namespace dv::patients
