/*
 * Converts roles between their stored text and their typed form, and writes users and sessions as
 * JSON. Unknown role text becomes a conversion error with a readable message instead of a default
 * role.
 */
#include "dv/app/auth/user.h"

#include "dv/domain/auth/role_list.h"

namespace dv::auth {

record::Converted<Role> RoleText::from_stored(const std::string& raw) {
  auto role = parse_role(raw);
  if (!role) return std::unexpected(display(role.error()));
  return *role;
}

record::Converted<std::vector<Role>> ExtraRoleTexts::from_stored(const std::string& raw) {
  auto roles = parse_extra_roles(raw);
  if (!roles) return std::unexpected(display(roles.error()));
  return std::move(*roles);
}

std::string ExtraRoleTexts::to_stored(const Value& roles) { return join_extra_roles(roles); }

void PermissionNames::write(json::Writer& w, const Value& granted) {
  // Permissions go out as an array of names, so readers do not depend on enum values.
  w.begin_array();
  for (Permission p : granted) w.string(permission_name(p));
  w.end_array();
}

// Worked out from the main and extra roles at each call, so it cannot drift from them.
std::vector<Permission> session_permissions(const Session& s) {
  return granted_permissions(s.user.role, s.user.extra_roles);
}

void write_user(json::Writer& w, const User& user) { record::write_json(w, user); }

void write_session(json::Writer& w, std::string_view token, const User& user, std::string_view lab_name) {
  record::write_json(w, Session{std::string(token), user, std::string(lab_name)});
}

}  // namespace dv::auth
