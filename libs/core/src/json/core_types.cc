/*
 * Decodes UUIDs and sexes from JSON strings, with errors placed at the offending value.
 */
#include "dv/core/json/core_types.h"

namespace dv::json {

Status Decode<Uuid>::read(const Value& v, Uuid& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a UUID"));
  auto id = Uuid::parse(v.as_string());
  if (!id) return std::unexpected(invalid_value(v, "a UUID"));
  out = *id;
  return {};
}

Status Decode<Sex>::read(const Value& v, Sex& out) {
  std::size_t index = 0;
  DV_TRY(read_variant(v, {"male", "female", "other"}, index));
  // The index follows the name list above, so that list must stay in the enumerator order of Sex.
  out = static_cast<Sex>(index);
  return {};
}

}  // namespace dv::json
