/*
 * Turns a LabSettings record into JSON text, either appended to a string or written as one value
 * through a writer that the caller owns.
 */
#include <string>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/domain/settings/lab_settings_json.h"

namespace dv::settings {

void serialize_lab_settings(const LabSettings& s, std::string& out) {
  json::Writer w;
  record::write_json(w, s);
  out += w.str();
}

void lab_settings_to_text(const LabSettings& s, std::string& out) { serialize_lab_settings(s, out); }

json::Writer& write_lab_settings(json::Writer& w, const LabSettings& s) {
  record::write_json(w, s);
  return w;
}

}  // namespace dv::settings
