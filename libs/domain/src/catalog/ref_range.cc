/*
 * Writes one reference range and reads a list of them, both through the generic record and JSON
 * codecs.
 */
#include "dv/domain/catalog/ref_range.h"

#include "dv/core/json/core_types.h"

namespace dv::catalog {

void write_ref_range(json::Writer& w, const RefRange& r) { record::write_json(w, r); }

Result<std::vector<RefRange>, JsonError> read_ref_ranges(const json::Value& v) {
  return json::read_as<std::vector<RefRange>>(v);
}

}  // namespace dv::catalog
