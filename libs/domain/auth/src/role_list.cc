/*
 * Converts extra roles to and from comma-joined text, and sorts a ticked list into a primary role
 * and the rest.
 */
#include "dv/domain/auth/role_list.h"

#include <algorithm>

namespace dv::auth {

std::string join_extra_roles(std::span<const Role> roles) {
  std::string out;
  for (Role r : roles) {
    if (!out.empty()) out += ',';
    out += role_name(r);
  }
  return out;
}

Result<std::vector<Role>, DomainError> parse_extra_roles(std::string_view text) {
  std::vector<Role> out;
  while (true) {
    auto comma = text.find(',');
    // Without a further comma, find gives npos and substr takes all that is left.
    auto part = text.substr(0, comma);
    if (!part.empty()) out.push_back(DV_TRY(parse_role(part)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

Result<RoleAssignment, DomainError> roles_from_list(std::span<const Role> ticked) {
  auto has = [&](Role r) { return std::ranges::find(ticked, r) != ticked.end(); };
  RoleAssignment out{Role::reception, {}};
  bool primary_found = false;
  // Walking kAllRoles instead of the input sorts the result and drops repeats: reception,
  // technician, reception gives technician with reception as its one extra role.
  for (Role r : kAllRoles) {  // most senior first
    if (!has(r)) continue;
    if (!primary_found) {
      out.role = r;
      primary_found = true;
      if (r == Role::admin) break;  // an admin needs nothing more
    } else {
      out.extra_roles.push_back(r);
    }
  }
  if (!primary_found) return std::unexpected(DomainError::invalid("choose at least one role"));
  return out;
}

}  // namespace dv::auth
