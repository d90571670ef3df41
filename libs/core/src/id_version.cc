/*
 * Decodes an id and version pair from JSON by running the record pair codec and then copying both
 * halves.
 */
#include "dv/core/id_version.h"

#include "dv/core/record/codecs.h"

namespace dv::json {

Status Decode<IdVersion>::read(const Value& v, IdVersion& out) {
  std::pair<Uuid, std::int64_t> pair;
  DV_TRY((record::codec::Pair<record::codec::Id, record::codec::Integer>::read(v, pair)));
  out = {pair.first, pair.second};
  return {};
}

}  // namespace dv::json
