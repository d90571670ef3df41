/*
 * Lists, creates, changes and removes users, and hands over ownership. The public functions come
 * in pairs: the one taking a token checks the users_manage permission and calls its twin taking an
 * Actor, which applies the owner and admin rules. The writes sit in small helpers that change the
 * row and append the audit entry in one transaction. Database guards are kept in short scopes,
 * because the steps between them take locks of their own.
 */
#include "dv/app/auth/user_admin.h"

#include "dv/app/auth/owner.h"
#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/auth/user_store.h"
#include "dv/core/unicode.h"
#include "dv/domain/auth/password_rule.h"
#include "dv/domain/auth/role_list.h"
#include "dv/domain/auth/username.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::auth {
namespace {

json::Value roles_value(const std::vector<Role>& roles) {
  json::Array a;
  for (Role r : roles) a.emplace_back(role_name(r));
  return json::Value(std::move(a));
}

// The guard is dropped on return, so callers can lock the database again afterwards. The User is a
// snapshot and may be out of date by then.
Result<User> read_user(app::AppCore& app, const Uuid& id) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(get_user(g, id));
}

// Stores the user and hands the new id back through the last parameter. The id is set before the
// commit, so it means something only when the call succeeds.
Result<void, StoreError> create_user(storage::DatabaseGuard& g, const Actor& actor, const NewUser& user, Uuid& id) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  id = DV_TRY(insert_user(g, actor.writer, user));
  // The audit detail holds just the roles; the password hash stays out of the log.
  json::Value detail(json::Object{});
  detail.set("extra_roles", roles_value(user.extra_roles));
  detail.set("role", std::string(role_name(user.role)));
  DV_TRY(storage::append_audit(g, actor.user_id, "users.create", storage::AuditEntity{storage::Table::users, id},
                               std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

// The fields an edit may write. Username, password and the owner mark are missing on purpose of
// scope: update_user does not touch them.
struct UserChange {
  std::string display_name;
  RoleAssignment roles;
  bool active;
  std::string qualification;
  std::string registration_no;
};

Result<void, StoreError> update_user(storage::DatabaseGuard& g, const Actor& actor, const UserVersion& target,
                                     const UserChange& c) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // Passes the version that came with the request, while the other updates here pass nullopt.
  DV_TRY(storage::update_row(g, storage::Table::users, actor.writer, target.id, target.version,
                             {
                                 {"display_name", c.display_name},
                                 {"role", role_name(c.roles.role)},
                                 {"extra_roles", join_extra_roles(c.roles.extra_roles)},
                                 {"active", c.active},
                                 {"qualification", c.qualification},
                                 {"registration_no", c.registration_no},
                             }));
  json::Value detail(json::Object{});
  detail.set("active", c.active);
  detail.set("extra_roles", roles_value(c.roles.extra_roles));
  detail.set("role", std::string(role_name(c.roles.role)));
  DV_TRY(storage::append_audit(g, actor.user_id, "users.update", storage::AuditEntity{storage::Table::users, target.id},
                               std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

// Switches the account off and marks it deleted in one transaction. The row itself stays, so
// load_user_names can still name the person in older records.
Result<void, StoreError> delete_user(storage::DatabaseGuard& g, const Actor& actor, const User& target) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(storage::update_row(g, storage::Table::users, actor.writer, target.id, std::nullopt, {{"active", false}}));
  DV_TRY(storage::soft_delete(g, storage::Table::users, actor.writer, target.id));
  json::Value detail(json::Object{});
  detail.set("role", std::string(role_name(target.role)));
  DV_TRY(storage::append_audit(g, actor.user_id, "users.remove", storage::AuditEntity{storage::Table::users, target.id},
                               std::move(detail)));
  DV_TRY(tx.commit());
  return {};
}

// The old owner's mark goes first, so that the one-owner index holds at every
// step.
Result<void, StoreError> store_owner_transfer(storage::DatabaseGuard& g, const Actor& actor, const Uuid& to) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(
      storage::update_row(g, storage::Table::users, actor.writer, actor.user_id, std::nullopt, {{"is_owner", false}}));
  // If this step fails, the transaction is not committed and the old owner keeps the mark.
  DV_TRY(storage::update_row(g, storage::Table::users, actor.writer, to, std::nullopt, {{"is_owner", true}}));
  DV_TRY(storage::append_audit(g, actor.user_id, "users.owner_transfer",
                               storage::AuditEntity{storage::Table::users, to}, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

// Adds a user after the rules that need no database write. The order decides which error is seen
// first: owner rule, username, missing password, password rule.
Result<std::string> create(app::AppCore& app, const Actor& actor, const UserInput& input, std::string display_name,
                           const RoleAssignment& roles) {
  if (roles.role == Role::admin) DV_TRY(require_owner(app, actor, "add another admin"));
  std::string username = DV_TRY(normalize_username(input.username));
  // The password is optional in UserInput because the same input serves edits, so its presence is
  // checked here.
  if (!input.password) return std::unexpected(ApiError::validation("Password is required"));
  DV_TRY(validate_new_password(*input.password));
  // Hashing is done before the database is locked, so that other work does not wait for it.
  std::string hash = DV_TRY(hash_password(*input.password));
  NewUser user{std::move(username),
               std::move(display_name),
               roles.role,
               roles.extra_roles,
               std::move(hash),
               /*must_change_pw=*/true,
               std::string(trim(input.qualification)),
               std::string(trim(input.registration_no)),
               /*is_owner=*/false};
  Uuid id;
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(create_user(g, actor, user, id));
  return id.to_string();
}

// Edits an existing user. The owner's account has its own rules, and every other account that is
// or becomes an admin needs the owner's consent unless its admin standing stays the same. Username
// and password in the input are not read here.
Result<std::string> change(app::AppCore& app, const Actor& actor, const UserVersion& id, const UserInput& input,
                           std::string display_name, RoleAssignment roles) {
  const User target = DV_TRY(read_user(app, id.id));
  const bool stays_admin = roles.role == Role::admin;
  const bool is_admin_now = target.role == Role::admin;
  if (target.is_owner) {
    if (actor.user_id != target.id) {
      return std::unexpected(ApiError::forbidden("Only the owner can change the owner's account"));
    }
    // Keeps the owner an active admin, which transfer_ownership also demands of a new owner.
    if (!stays_admin || !input.active) {
      return std::unexpected(ApiError::validation("The owner stays an active admin — hand over ownership first"));
    }
  } else if (is_admin_now || stays_admin) {
    // Renaming an active admin who stays an active admin passes without the owner. Promoting a
    // non-admin, demoting an admin or switching one on or off does not.
    const bool unchanged_admin = is_admin_now && stays_admin && input.active == target.active;
    if (!unchanged_admin) DV_TRY(require_owner(app, actor, "change an admin account"));
    // The last active admin may not go.
    if (is_admin_now && target.active && (!stays_admin || !input.active)) {
      std::int64_t admins = 0;
      {
        auto g = DV_TRY(storage::lock_database(app.db));
        admins = DV_TRY(count_active_admins(g));
      }
      // The count still includes the target. With 2 admins one is left after the edit, while with
      // 1 none would be.
      if (admins < 2) return std::unexpected(ApiError::validation("At least one active admin must remain"));
    }
  }

  // Must be worked out before roles is moved into the change below. A new name alone keeps the
  // user signed in; a change of roles or an inactive account does not. The extra roles are
  // compared as lists, so their order counts.
  const bool sign_out = roles.role != target.role || roles.extra_roles != target.extra_roles || !input.active;
  UserChange c{std::move(display_name), std::move(roles), input.active, std::string(trim(input.qualification)),
               std::string(trim(input.registration_no))};
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(update_user(g, actor, id, c));
  }
  // Runs after the commit and outside the database guard, so a failed update leaves the sessions
  // alone.
  if (sign_out) DV_TRY(end_user_sessions(app, target.id));
  return target.id.to_string();
}

}  // namespace

void write_json(json::Writer& w, const UserList& list) {
  w.begin_array();
  for (const auto& u : list.users) record::write_json(w, u);
  w.end_array();
}

// The Actor is unnamed because no rule here depends on it; the overload taking a token checks the
// permission.
Result<std::vector<User>> list_users(app::AppCore& app, const Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(load_users(g));
}

Result<std::string> save_user(app::AppCore& app, const Actor& actor, std::optional<UserVersion> id,
                              UserInput input) {
  // Trimmed before the test, so a name made of spaces is refused as empty.
  std::string display_name(trim(input.display_name));
  if (display_name.empty()) return std::unexpected(ApiError::validation("Name is required"));
  RoleAssignment roles = DV_TRY(roles_from_list(input.roles));
  // No id means a new user; with an id, the given version is edited.
  if (!id) return create(app, actor, input, std::move(display_name), roles);
  return change(app, actor, *id, input, std::move(display_name), std::move(roles));
}

Result<void> remove_user(app::AppCore& app, const Actor& actor, const Uuid& user_id) {
  // Compared before any read, so the refusal does not depend on the database.
  if (user_id == actor.user_id) return std::unexpected(ApiError::validation("You can't remove your own account"));
  const User target = DV_TRY(read_user(app, user_id));
  if (target.is_owner) {
    return std::unexpected(ApiError::validation("The owner can't be removed — hand over ownership first"));
  }
  // Other users need only the caller's users_manage permission, but removing an admin takes the
  // owner.
  if (target.role == Role::admin) DV_TRY(require_owner(app, actor, "remove an admin"));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(delete_user(g, actor, target));
  }
  // The database guard is already gone here, and the user is stored as removed before the sessions
  // end.
  return end_user_sessions(app, target.id);
}

Result<void> transfer_ownership(app::AppCore& app, const Actor& actor, const Uuid& to_user_id,
                                std::string_view password) {
  // The permission alone is not enough, since admins who are not the owner may hold it too.
  DV_TRY(require_owner(app, actor, "hand over ownership"));
  // Read again because the Actor is not where the password hash is taken from.
  const User me = DV_TRY(read_user(app, actor.user_id));
  if (!verify_password(password, me.password_hash)) {
    return std::unexpected(ApiError::validation("Your password is wrong"));
  }
  const User target = DV_TRY(read_user(app, to_user_id));
  if (target.id == actor.user_id) return std::unexpected(ApiError::validation("You are already the owner"));
  // The new owner must already meet the rule that change enforces for owners, or the account would
  // break it from the start.
  if (target.role != Role::admin || !target.active) {
    return std::unexpected(ApiError::validation("Ownership can only go to an active admin — make them an admin first"));
  }
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(store_owner_transfer(g, actor, target.id));
  return {};
}

Result<UserList> list_users(app::AppCore& app, std::string_view token) {
  const Actor actor = DV_TRY(require_permission(app, token, Permission::users_manage));
  // The Actor argument selects the other overload, which does the reading.
  return UserList{DV_TRY(list_users(app, actor))};
}

Result<std::string> save_user(app::AppCore& app, std::string_view token, const std::optional<UserVersion>& id,
                              const UserInput& input) {
  const Actor actor = DV_TRY(require_permission(app, token, Permission::users_manage));
  return save_user(app, actor, id, input);
}

Result<void> remove_user(app::AppCore& app, std::string_view token, const Uuid& user_id) {
  const Actor actor = DV_TRY(require_permission(app, token, Permission::users_manage));
  return remove_user(app, actor, user_id);
}

Result<void> transfer_ownership(app::AppCore& app, std::string_view token, const Uuid& to_user_id,
                                std::string_view password) {
  const Actor actor = DV_TRY(require_permission(app, token, Permission::users_manage));
  return transfer_ownership(app, actor, to_user_id, password);
}

}  // namespace dv::auth
