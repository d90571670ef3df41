/*
 * Reads a PackageKey from a JSON array of exactly two elements, the id and then the version.
 */
#include "dv/domain/catalog/inputs.h"

#include "dv/core/json/core_types.h"

namespace dv::json {

Status Decode<catalog::PackageKey>::read(const Value& v, catalog::PackageKey& k) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a tuple of size 2"));
  const auto& items = v.as_array();
  auto wrong_length = [&] {
    return error_at(v, "invalid length " + std::to_string(items.size()) + ", expected a tuple of size 2");
  };
  // Length is tested between the reads, so a bad id is reported before a missing version, and a
  // bad version before a surplus element.
  if (items.empty()) return std::unexpected(wrong_length());
  DV_TRY(Decode<Uuid>::read(items[0], k.id));
  if (items.size() < 2) return std::unexpected(wrong_length());
  DV_TRY(Decode<std::int64_t>::read(items[1], k.version));
  if (items.size() > 2) return std::unexpected(wrong_length());
  return {};
}

}  // namespace dv::json
