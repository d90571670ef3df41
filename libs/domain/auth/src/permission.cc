/*
 * Keeps the grants as one bit mask per role and answers both the single check and the full list
 * from those masks. Several roles combine as a union, so an extra role can add permissions but
 * never take one away.
 */
#include "dv/domain/auth/permission.h"

#include <array>

namespace dv::auth {
namespace {

// Indexed by permission code, so the order must match the enum's values.
constexpr std::array<std::string_view, kPermissionCount> kNames{
    "patients_read",  "patients_write", "orders_write",    "samples_collect", "results_enter",   "results_verify",
    "results_approve", "reports_print", "billing_write",   "billing_refund",  "reports_finance", "catalog_write",
    "qc_write",       "users_manage",   "settings_manage", "backup_manage",   "audit_read",      "analyzers_manage",
};

constexpr std::uint32_t bit(Permission p) { return std::uint32_t{1} << static_cast<unsigned>(p); }

}  // namespace

std::string_view permission_name(Permission p) { return kNames[static_cast<std::size_t>(p)]; }

std::uint32_t role_grant_mask(Role role) {
  switch (role) {
    case Role::admin: return 0x3FFFF;
    case Role::pathologist: return 0x118FF;
    // 0x010B9 sets bits 0, 3, 4, 5, 7 and 12, so results_enter (4) is granted and patients_write
    // (1) is not.
    case Role::technician: return 0x010B9;
    case Role::reception: return 0x0018F;
  }
  // Reached only by a value outside the enum, which is granted nothing.
  return 0;
}

bool role_grants(Role role, Permission p) { return (role_grant_mask(role) & bit(p)) != 0; }

bool has_permission(Role role, std::span<const Role> extra_roles, Permission p) {
  if (role_grants(role, p)) return true;
  for (Role r : extra_roles) {
    if (role_grants(r, p)) return true;
  }
  return false;
}

std::vector<Permission> granted_permissions(Role role, std::span<const Role> extra_roles) {
  std::uint32_t mask = role_grant_mask(role);
  for (Role r : extra_roles) mask |= role_grant_mask(r);
  std::vector<Permission> out;
  for (std::size_t code = 0; code < kPermissionCount; ++code) {
    auto p = static_cast<Permission>(code);
    if (mask & bit(p)) out.push_back(p);
  }
  return out;
}

}  // namespace dv::auth
