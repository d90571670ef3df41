#pragma once
// Keeping the staff accounts: listing, creating and changing, removing, and
// handing ownership over. Every command asks for users_manage first; the
// owner rules then guard what touches admins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/auth/user.h"
#include "dv/core/id_version.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/auth/role.h"

namespace dv::auth {

// The `input` of save_user; every field but password is required.
struct UserInput {
  std::string username;  // on create only
  std::string display_name;
  std::vector<Role> roles;  // the roles ticked
  bool active = true;       // on change only: a new account is always active
  std::string qualification;
  std::string registration_no;
  std::optional<std::string> password;  // the first password, on create only

  bool operator==(const UserInput&) const = default;
};

// The form's input: an object, or an array in this order.
constexpr auto declare_record(record::Of<UserInput>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<UserInput>(
             "UserInput", text("username", &UserInput::username), text("display_name", &UserInput::display_name),
             field<List<RoleText>>("roles", &UserInput::roles), boolean("active", &UserInput::active),
             text("qualification", &UserInput::qualification),
             text("registration_no", &UserInput::registration_no),
             field<Optional<Text>>("password", &UserInput::password).optional())
      .accepting_array();
}

// The account to change and the version the client saw, sent as [id, version].
using UserVersion = IdVersion;

// The list answer: User records in order.
struct UserList {
  std::vector<User> users;
};
void write_json(json::Writer& w, const UserList& list);

// The commands in the shape the command table runs them: the table checks
// the session and users_manage before a body runs; the owner rules are the
// bodies' own.

// Every live user, inactive ones included, by display name.
Result<std::vector<User>> list_users(app::AppCore& app, const Actor& actor);

// Creates (no id) or changes an account; answers its id as text.
Result<std::string> save_user(app::AppCore& app, const Actor& actor, std::optional<UserVersion> id,
                              UserInput input);

// Disables and removes an account; never one's own, never the owner's.
Result<void> remove_user(app::AppCore& app, const Actor& actor, const Uuid& user_id);

// The owner, proving their password, hands ownership to an active admin.
Result<void> transfer_ownership(app::AppCore& app, const Actor& actor, const Uuid& to_user_id,
                                std::string_view password);

// The same with the permission check first, for callers that hold a token.
Result<UserList> list_users(app::AppCore& app, std::string_view token);
Result<std::string> save_user(app::AppCore& app, std::string_view token, const std::optional<UserVersion>& id,
                              const UserInput& input);
Result<void> remove_user(app::AppCore& app, std::string_view token, const Uuid& user_id);
Result<void> transfer_ownership(app::AppCore& app, std::string_view token, const Uuid& to_user_id,
                                std::string_view password);

}  // namespace dv::auth
