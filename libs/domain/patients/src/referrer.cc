/*
 * Writes referrer records and referrer statistics as JSON arrays through one shared template.
 */
#include "dv/domain/patients/referrer.h"

namespace dv::patients {
namespace {

template <class T>
void write_list(json::Writer& w, const std::vector<T>& list) {
  w.begin_array();
  // The overload is chosen by element type; an empty list still yields [].
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

}  // namespace

void write_json(json::Writer& w, const std::vector<Referrer>& list) { write_list(w, list); }
void write_json(json::Writer& w, const std::vector<ReferrerStats>& list) { write_list(w, list); }

}  // namespace dv::patients
