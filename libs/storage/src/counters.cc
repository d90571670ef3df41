#include "dv/storage/counters.h"

#include <limits>
#include <string>

namespace dv::storage {

Result<std::uint32_t, StoreError> next_counter(DatabaseGuard& g, std::string_view scope) {
  // One statement: two increments of a scope can never return the same number.
  auto st = DV_TRY(g.conn().prepare_cached(
      "INSERT INTO counters(scope, value) VALUES (?1, 1)\n"
      "ON CONFLICT(scope) DO UPDATE SET value = value + 1 RETURNING value"));
  DV_TRY(st.bind(1, scope));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::sqlite("counter upsert returned no row"));
  const std::int64_t value = DV_TRY(st.get_int(0));
  // Finish the statement so that the upsert is complete before we answer.
  DV_TRY(st.run());
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(StoreError::integrity("counter " + std::string(scope) + " overflow"));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace dv::storage
