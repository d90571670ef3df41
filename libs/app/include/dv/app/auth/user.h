#pragma once
// The account as the program sees it, and the JSON the front end receives:
// the User record and the Session reply of sign-in, unlock and `me`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/uuid.h"
#include "dv/domain/auth/role.h"

namespace dv::auth {

struct User {
  Uuid id;
  std::string username;
  std::string display_name;
  Role role = Role::reception;
  std::vector<Role> extra_roles;
  bool active = true;
  bool must_change_pw = false;
  std::string qualification;
  std::string registration_no;
  bool has_signature = false;
  std::int64_t version = 0;
  bool is_owner = false;
  std::optional<std::int64_t> last_login_at;  // time of the newest "auth.login" audit entry
  // Never sent to the front end:
  std::string password_hash;
  std::int64_t failed_attempts = 0;
  std::optional<std::int64_t> locked_until;

  bool operator==(const User&) const = default;
};

// The thirteen public fields, in order; the hash and the sign-in failure
// state never leave the back end.
void write_user(json::Writer& w, const User& user);

// {"token","user","permissions","lab_name"}: the permissions are those of the
// user record given (its current roles), as names in code order.
void write_session(json::Writer& w, std::string_view token, const User& user, std::string_view lab_name);

}  // namespace dv::auth
