#pragma once
// The eighteen permissions and the fixed grant table compiled into the
// program. Codes are fixed: they order the granted list the front end gets.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dv/domain/auth/role.h"

namespace dv::auth {

enum class Permission : std::uint8_t {
  patients_read = 0,
  patients_write = 1,
  orders_write = 2,
  samples_collect = 3,
  results_enter = 4,
  results_verify = 5,
  results_approve = 6,
  reports_print = 7,
  billing_write = 8,
  billing_refund = 9,
  reports_finance = 10,
  catalog_write = 11,
  qc_write = 12,
  users_manage = 13,
  settings_manage = 14,
  backup_manage = 15,
  audit_read = 16,
  analyzers_manage = 17,
};

inline constexpr std::size_t kPermissionCount = 18;

// The refusal every permission check answers with.
inline constexpr std::string_view kForbiddenMessage = "You don't have permission to do this";

// "patients_read", … as the Session's permission list spells them.
std::string_view permission_name(Permission p);

// What a role grants, bit n standing for the permission of code n.
std::uint32_t role_grant_mask(Role role);

// One cell of the grant table.
bool role_grants(Role role, Permission p);

// The grant check on an account: the union of what its primary role and each
// extra role grant.
bool has_permission(Role role, std::span<const Role> extra_roles, Permission p);

// Every permission the account is granted, in code order.
std::vector<Permission> granted_permissions(Role role, std::span<const Role> extra_roles);

}  // namespace dv::auth
