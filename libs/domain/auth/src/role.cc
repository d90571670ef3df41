/*
 * Ties each role to its text, for both stored text and JSON.
 */
#include "dv/domain/auth/role.h"

#include <string>

namespace dv::auth {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::admin: return "admin";
    case Role::pathologist: return "pathologist";
    case Role::technician: return "technician";
    case Role::reception: return "reception";
  }
  // A value outside the enum reads as the least senior role.
  return "reception";
}

Result<Role, DomainError> parse_role(std::string_view text) {
  for (Role r : kAllRoles) {
    if (role_name(r) == text) return r;
  }
  return std::unexpected(DomainError::invalid("role " + std::string(text)));
}

void write_roles(json::Writer& w, std::span<const Role> roles) {
  w.begin_array();
  for (Role r : roles) w.string(role_name(r));
  w.end_array();
}

}  // namespace dv::auth

namespace dv::json {

Status Decode<auth::Role>::read(const Value& v, auth::Role& out) {
  std::size_t index = 0;
  // The index found here picks from kAllRoles, so these texts must keep that array's order. On
  // failure the function returns before out is written.
  DV_TRY(read_variant(v, {"admin", "pathologist", "technician", "reception"}, index));
  out = auth::kAllRoles[index];
  return {};
}

}  // namespace dv::json
