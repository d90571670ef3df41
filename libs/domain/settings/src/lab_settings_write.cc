#include <string>
#include <variant>

#include "dv/core/json/writer.h"
#include "dv/domain/settings/lab_settings_json.h"
#include "lab_settings_fields.h"

namespace dv::settings {
namespace {

void append_value(std::string& out, const std::string& text) { json::append_quoted(out, text); }
void append_value(std::string& out, std::uint32_t n) { out += std::to_string(n); }
void append_value(std::string& out, double x) { out += json::format_double(x); }
void append_value(std::string& out, bool b) { out += b ? "true" : "false"; }

}  // namespace

void serialize_lab_settings(const LabSettings& s, std::string& out) {
  // The logo dominates the size; the other members fit in a few KB.
  out.reserve(out.size() + 4096 + s.logo_data_url.size());
  out.push_back('{');
  bool first = true;
  for (const auto& field : detail::kFields) {
    if (!first) out.push_back(',');
    first = false;
    json::append_quoted(out, field.key);
    out.push_back(':');
    std::visit([&](auto member) { append_value(out, s.*member); }, field.member);
  }
  out.push_back('}');
}

void lab_settings_to_text(const LabSettings& s, std::string& out) { serialize_lab_settings(s, out); }

json::Writer& write_lab_settings(json::Writer& w, const LabSettings& s) {
  std::string text;
  serialize_lab_settings(s, text);
  return w.raw(text);
}

}  // namespace dv::settings
