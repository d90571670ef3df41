#include "dv/storage/device_identity.h"

#include "dv/core/uuid.h"
#include "dv/storage/meta.h"

namespace dv::storage {
namespace {

// The stored text as it is (not parsed), or a new UUIDv7 written now.
Result<std::string> get_or_create(DatabaseGuard& g, std::string_view key) {
  auto stored = meta_get(g, key);
  if (!stored) return std::unexpected(store_error_to_api(stored.error()));
  if (*stored) return std::move(**stored);
  std::string fresh = new_uuid_v7().to_string();
  if (auto set = meta_set(g, key, fresh); !set) return std::unexpected(store_error_to_api(set.error()));
  return fresh;
}

}  // namespace

Result<DeviceIdentity> ensure_device_identity(DatabaseGuard& g) {
  DeviceIdentity id;
  id.org_id = DV_TRY(get_or_create(g, "org_id"));
  id.branch_id = DV_TRY(get_or_create(g, "branch_id"));
  id.device_id = DV_TRY(get_or_create(g, "device_id"));
  return id;
}

}  // namespace dv::storage
