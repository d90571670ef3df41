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
#include "dv/app/auth/user.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/auth/role.h"

namespace dv::auth {

// The `input` of save_user.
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

// The account to change and the version the client saw.
struct UserVersion {
  Uuid id;
  std::int64_t version = 0;
};

// The list answer: User records in order.
struct UserList {
  std::vector<User> users;
};
void write_json(json::Writer& w, const UserList& list);

// Every live user, inactive ones included, by display name.
Result<UserList> list_users(app::AppCore& app, std::string_view token);

// Creates (no id) or changes an account; answers its id as text.
Result<std::string> save_user(app::AppCore& app, std::string_view token, const std::optional<UserVersion>& id,
                              const UserInput& input);

// Disables and removes an account; never one's own, never the owner's.
Result<void> remove_user(app::AppCore& app, std::string_view token, const Uuid& user_id);

// The owner, proving their password, hands ownership to an active admin.
Result<void> transfer_ownership(app::AppCore& app, std::string_view token, const Uuid& to_user_id,
                                std::string_view password);

}  // namespace dv::auth

namespace dv::json {

// "struct UserInput": every field but password required.
template <>
struct Decode<auth::UserInput> {
  static Status read(const Value& v, auth::UserInput& out);
};

}  // namespace dv::json
