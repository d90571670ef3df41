/*
 * Checks a control material's form input and converts rule names to and from the JSON array stored
 * with a run. Writing gives compact text; reading never reports an error, so a run with an
 * unusable column still loads, without violations.
 */
#include "dv/domain/qc/qc_records.h"

#include <cmath>

#include "dv/core/api_error.h"
#include "dv/core/json/core_types.h"
#include "dv/core/json/reader.h"
#include "dv/core/unicode.h"

namespace dv::qc {

Result<void> check_material_input(const QcMaterialInput& input) {
  // Infinity passes sd > 0, so the finiteness test is needed beside it.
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
  // One element of the wrong type discards the whole list, including names already read.
  if (!json::read(*parsed, names)) return {};
  return names;
}

std::string ViolationNames::to_stored(const Value& names) {
  json::Writer w;
  w.value(names);
  return w.take();
}

std::string qc_materials_json(const std::vector<QcMaterial>& materials) {
  json::Writer w;
  w.begin_array();
  for (const QcMaterial& m : materials) record::write_json(w, m);
  w.end_array();
  return w.take();
}

}  // namespace dv::qc
