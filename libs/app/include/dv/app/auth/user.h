#pragma once
// The account as the program sees it and as the users table keeps it, and
// the Session reply of sign-in, unlock and `me`: each declared once by its
// field table, from which come their JSON, their TypeScript types, the
// users SELECT list and the columns the writers store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/uuid.h"
#include "dv/domain/auth/permission.h"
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

// The reply of login, unlock and `me`.
struct Session {
  std::string token;
  User user;
  std::string lab_name;
};

// A role as its text, in JSON and in the users table. A stored text that
// names no role fails the row's read with parse_role's reason.
struct RoleText {
  using Value = Role;
  static constexpr record::Stored stored = record::Stored::Text;
  static void write(json::Writer& w, Role role) { w.string(role_name(role)); }
  static json::Status read(const json::Value& j, Role& out) { return json::Decode<Role>::read(j, out); }
  static record::Converted<Role> from_stored(const std::string& raw);
  static std::string to_stored(Role role) { return std::string(role_name(role)); }
  static std::string ts(record::TsSink& s) { return record::codec::Enum<Role>::ts(s); }
};

// The extra roles: a JSON array of role texts, stored as the texts joined
// by "," (role_list.h). The screens take an account's roles as texts.
struct ExtraRoleTexts {
  using Value = std::vector<Role>;
  static constexpr record::Stored stored = record::Stored::Text;
  static void write(json::Writer& w, const Value& roles) { write_roles(w, roles); }
  static json::Status read(const json::Value& j, Value& out) { return record::codec::List<RoleText>::read(j, out); }
  static record::Converted<Value> from_stored(const std::string& raw);
  static std::string to_stored(const Value& roles);
  static std::string ts(record::TsSink&) { return "string[]"; }
};

// The permissions an account is granted, as names in code order; the screens
// test them as texts.
struct PermissionNames {
  using Value = std::vector<Permission>;
  static void write(json::Writer& w, const Value& granted);
  static std::string ts(record::TsSink&) { return "string[]"; }
};

// The users row: its SELECT list keeps the order the table has always been
// read in (the reader's messages count columns by it); the signature flag
// and the last sign-in are computed in the query.
constexpr auto declare_record(record::Of<User>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<User>(
             "User", id("id", &User::id), text("username", &User::username),
             text("display_name", &User::display_name), field<AsText<RoleText>>("role", &User::role),
             field<ExtraRoleTexts>("extra_roles", &User::extra_roles), boolean("active", &User::active),
             boolean("must_change_pw", &User::must_change_pw), text("qualification", &User::qualification),
             text("registration_no", &User::registration_no),
             boolean("has_signature", &User::has_signature).selected_as("signature_png IS NOT NULL"),
             integer("version", &User::version), boolean("is_owner", &User::is_owner),
             // The newest "auth.login" entry of the audit log that names the
             // user's row, found through the log's entity index, newest first,
             // so it costs the same however long the log grows.
             field<Optional<TimeMs>>("last_login_at", &User::last_login_at)
                 .selected_as("(SELECT a.at FROM audit_log a INDEXED BY audit_entity "
                              "WHERE a.entity = 'users' AND a.entity_id = users.id AND a.user_id = users.id "
                              "AND a.action = 'auth.login' ORDER BY a.seq DESC LIMIT 1)"),
             text("password_hash", &User::password_hash).row_only(),
             integer("failed_attempts", &User::failed_attempts).row_only(),
             field<Optional<TimeMs>>("locked_until", &User::locked_until).row_only())
      .selecting_in_order("id", "username", "display_name", "role", "active", "must_change_pw", "qualification",
                          "registration_no", "has_signature", "version", "password_hash", "failed_attempts",
                          "locked_until", "is_owner", "last_login_at", "extra_roles");
}

// The permissions of the user record given (its current roles).
std::vector<Permission> session_permissions(const Session& s);

constexpr auto declare_record(record::Of<Session>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Session>("Session", text("token", &Session::token),
                                field<Record<User>>("user", &Session::user),
                                computed<PermissionNames>("permissions", &session_permissions),
                                text("lab_name", &Session::lab_name));
}

using record::write_json;

// The thirteen public fields, in order; the hash and the sign-in failure
// state never leave the back end.
void write_user(json::Writer& w, const User& user);

// {"token","user","permissions","lab_name"}: the permissions are those of the
// user record given (its current roles), as names in code order.
void write_session(json::Writer& w, std::string_view token, const User& user, std::string_view lab_name);

}  // namespace dv::auth
