#include "dv/domain/qc/qc_records.h"

#include <cmath>

#include "dv/core/api_error.h"
#include "dv/core/json/core_types.h"
#include "dv/core/json/reader.h"
#include "dv/core/unicode.h"

namespace dv::qc {

Result<void> check_material_input(const QcMaterialInput& input) {
  const bool ok = !trim(input.name).empty() && !trim(input.level).empty() && std::isfinite(input.mean) &&
                  std::isfinite(input.sd) && input.sd > 0;
  if (!ok) return std::unexpected(ApiError::validation(std::string(kMaterialFieldsMessage)));
  return {};
}

std::string violations_text(std::span<const WestgardRule> broken) {
  json::Writer w;
  w.begin_array();
  for (WestgardRule r : broken) w.string(westgard_rule_name(r));
  w.end_array();
  return w.take();
}

std::vector<std::string> read_violations(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return {};
  std::vector<std::string> names;
  if (!json::read(*parsed, names)) return {};
  return names;
}

void write_json(json::Writer& w, const QcMaterial& m) {
  w.begin_object();
  w.member("id", m.id.to_string());
  w.member("version", m.version);
  w.member("label", m.label);
  w.member("parameter_id", m.parameter_id.to_string());
  w.member("name", m.name);
  w.member("level", m.level);
  w.member("lot", m.lot);
  w.member("mean", m.mean);
  w.member("sd", m.sd);
  w.member("active", m.active);
  w.end_object();
}

void write_json(json::Writer& w, const QcRun& r) {
  w.begin_object();
  w.member("id", r.id.to_string());
  w.member("value", r.value);
  w.member("at", r.at);
  w.member("violations", r.violations);
  w.member("rejected", r.rejected);
  w.member("comment", r.comment);
  w.end_object();
}

void write_json(json::Writer& w, const QcRunOutcome& o) {
  w.begin_object();
  w.key("violations").begin_array();
  for (WestgardRule r : o.violations) w.string(westgard_rule_name(r));
  w.end_array();
  w.member("rejected", o.rejected);
  w.end_object();
}

void write_json(json::Writer& w, const QcChart& c) {
  w.begin_object();
  w.key("material");
  write_json(w, c.material);
  w.key("runs").begin_array();
  for (const QcRun& r : c.runs) write_json(w, r);
  w.end_array();
  w.member("z", c.z);
  w.key("observed");
  if (c.observed) {
    w.begin_array().number(c.observed->first).number(c.observed->second).end_array();
  } else {
    w.null();
  }
  w.end_object();
}

std::string qc_materials_json(const std::vector<QcMaterial>& materials) {
  json::Writer w;
  w.begin_array();
  for (const QcMaterial& m : materials) write_json(w, m);
  w.end_array();
  return w.take();
}

}  // namespace dv::qc

namespace dv::json {

Status Decode<qc::QcMaterialInput>::read(const Value& v, qc::QcMaterialInput& m) {
  return RecordReader(v, "struct QcMaterialInput", true)
      .field("parameter_id", m.parameter_id)
      .field("name", m.name)
      .field("level", m.level)
      .field("lot", m.lot)
      .field("mean", m.mean)
      .field("sd", m.sd)
      .field("active", m.active)
      .finish();
}

}  // namespace dv::json
