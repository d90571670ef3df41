#pragma once
// Extra roles: their text in the users table, and how the roles ticked for a
// person become a primary role and extra roles.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"
#include "dv/domain/auth/role.h"

namespace dv::auth {

// The column text: role texts joined by "," without blanks; "" for none.
std::string join_extra_roles(std::span<const Role> roles);

// Splits at every ",", skipping empty parts, and reads each part untrimmed
// with parse_role; the first part that fails fails the whole text.
Result<std::vector<Role>, DomainError> parse_extra_roles(std::string_view text);

struct RoleAssignment {
  Role role;
  std::vector<Role> extra_roles;  // in seniority order, never the primary role

  bool operator==(const RoleAssignment&) const = default;
};

// The most senior ticked role becomes the primary one; an admin holds no extra
// roles; the others keep the junior ticked roles in seniority order. Order and
// repeats in the list do not matter. An empty list is refused with
// "choose at least one role".
Result<RoleAssignment, DomainError> roles_from_list(std::span<const Role> ticked);

}  // namespace dv::auth
