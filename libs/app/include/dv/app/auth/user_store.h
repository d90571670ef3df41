#pragma once
// The users table as sign-in, password changes, user management and setup
// use it. Every function runs on a connection the caller has locked, inside
// the caller's transaction for writes; none takes a lock or begins a
// transaction of its own.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/auth/user.h"
#include "dv/core/codec.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/auth/role.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::auth {

// The live user of a name already in its normal form, or none.
Result<std::optional<User>, StoreError> find_user_by_username(storage::DatabaseGuard& g, std::string_view username);

// The live user, or NotFound "user".
Result<User, StoreError> get_user(storage::DatabaseGuard& g, const Uuid& id);

// Every live user, disabled ones included, by display_name in the database's
// plain text order.
Result<std::vector<User>, StoreError> load_users(storage::DatabaseGuard& g);

// Live users; 0 means first-run setup has not run.
Result<std::int64_t, StoreError> count_users(storage::DatabaseGuard& g);

// Live, active users whose primary role is admin.
Result<std::int64_t, StoreError> count_active_admins(storage::DatabaseGuard& g);

// Display names of every user ever stored, removed ones included, so that
// old records still show who did what.
Result<std::map<Uuid, std::string>, StoreError> load_user_names(storage::DatabaseGuard& g);

struct NewUser {
  std::string username;  // in normal form
  std::string display_name;
  Role role = Role::reception;
  std::vector<Role> extra_roles;
  std::string password_hash;
  bool must_change_pw = true;
  std::string qualification;
  std::string registration_no;
  bool is_owner = false;
};

// Inserts the row (active, no failures, no signature) with its journal entry;
// the new id. A taken name or a second owner fails on the unique indexes.
Result<Uuid, StoreError> insert_user(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                     const NewUser& user);

// A new password: also clears the sign-in failure count and lock-out.
// NotFound "users" when the row is not live.
Result<void, StoreError> set_password_hash(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const Uuid& id, std::string_view password_hash, bool must_change_pw);

// The picture of a user's signature, removed users included; none when there
// is none or no such user.
Result<std::optional<Bytes>, StoreError> load_signature_png(storage::DatabaseGuard& g, const Uuid& id);

}  // namespace dv::auth
