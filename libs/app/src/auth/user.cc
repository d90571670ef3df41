#include "dv/app/auth/user.h"

#include "dv/domain/auth/permission.h"

namespace dv::auth {

void write_user(json::Writer& w, const User& user) {
  w.begin_object();
  w.member("id", user.id.to_string());
  w.member("username", user.username);
  w.member("display_name", user.display_name);
  w.member("role", role_name(user.role));
  w.key("extra_roles");
  write_roles(w, user.extra_roles);
  w.member("active", user.active);
  w.member("must_change_pw", user.must_change_pw);
  w.member("qualification", user.qualification);
  w.member("registration_no", user.registration_no);
  w.member("has_signature", user.has_signature);
  w.member("version", user.version);
  w.member("is_owner", user.is_owner);
  w.member("last_login_at", user.last_login_at);
  w.end_object();
}

void write_session(json::Writer& w, std::string_view token, const User& user, std::string_view lab_name) {
  w.begin_object();
  w.member("token", token);
  w.key("user");
  write_user(w, user);
  w.key("permissions").begin_array();
  for (Permission p : granted_permissions(user.role, user.extra_roles)) w.string(permission_name(p));
  w.end_array();
  w.member("lab_name", lab_name);
  w.end_object();
}

}  // namespace dv::auth
