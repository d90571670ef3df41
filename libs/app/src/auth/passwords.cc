/*
 * Changes passwords in two ways: users replace their own after proving the old one, and staff with
 * users_manage give an account a temporary one. The token overloads identify the caller and pass
 * the actor on. Both ways hash without holding the database lock, then store the hash and its
 * audit entry together through store_password.
 */
#include "dv/app/auth/passwords.h"

#include "dv/app/auth/owner.h"
#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/auth/user_store.h"
#include "dv/domain/auth/password_rule.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::auth {
namespace {

// The new hash and its audit entry, in one transaction.
Result<void, StoreError> store_password(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const Uuid& acting, const Uuid& target, std::string_view hash,
                                        bool must_change_pw, std::string_view action) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(set_password_hash(g, writer, target, hash, must_change_pw));
  DV_TRY(storage::append_audit(g, acting, action, storage::AuditEntity{storage::Table::users, target},
                               json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

Result<User> read_user(app::AppCore& app, const Uuid& id) {
  // The lock ends with this function, so callers run Argon2 on the returned user without holding
  // it.
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(get_user(g, id));
}

}  // namespace

Result<void> change_own_password(app::AppCore& app, std::string_view token, std::string_view old_password,
                                 std::string_view new_password) {
  // No permission is asked for: a user's own session is enough to change that user's password.
  const Actor actor = DV_TRY(current_session(app, token));
  return change_own_password(app, actor, old_password, new_password);
}

Result<void> change_own_password(app::AppCore& app, const Actor& actor, std::string_view old_password,
                                 std::string_view new_password) {
  // This cheap rule comes before two Argon2 runs, one to verify the old password and one to hash
  // the new.
  DV_TRY(validate_new_password(new_password));
  const User user = DV_TRY(read_user(app, actor.user_id));
  if (!verify_password(old_password, user.password_hash)) {
    return std::unexpected(ApiError::validation("Current password is wrong"));
  }
  const std::string hash = DV_TRY(hash_password(new_password));
  auto g = DV_TRY(storage::lock_database(app.db));
  // The false clears the must-change mark, which reset_user_password sets along with a temporary
  // password.
  DV_TRY(store_password(g, actor.writer, actor.user_id, actor.user_id, hash, false, "auth.password_changed"));
  return {};
}

Result<void> reset_user_password(app::AppCore& app, std::string_view token, const Uuid& user_id,
                                 std::string_view temp_password) {
  const Actor actor = DV_TRY(require_permission(app, token, Permission::users_manage));
  return reset_user_password(app, actor, user_id, temp_password);
}

Result<void> reset_user_password(app::AppCore& app, const Actor& actor, const Uuid& user_id,
                                 std::string_view temp_password) {
  const User target = DV_TRY(read_user(app, user_id));
  // Refused whoever asks, the owner included, who goes through change_own_password instead.
  if (target.is_owner) {
    return std::unexpected(
        ApiError::forbidden("The owner's password can only be changed by the owner (or by phone reset with support)"));
  }
  // For a target whose role is admin, users_manage is not enough.
  if (target.role == Role::admin) DV_TRY(require_owner(app, actor, "reset an admin's password"));
  DV_TRY(validate_new_password(temp_password));
  const std::string hash = DV_TRY(hash_password(temp_password));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    // The entry names the actor as the one who acted and the target as the row changed; true marks
    // the temporary password as one that must be changed.
    DV_TRY(store_password(g, actor.writer, actor.user_id, target.id, hash, true, "users.password_reset"));
  }
  // After the database lock is released: the two never nest this way round.
  return end_user_sessions(app, target.id);
}

}  // namespace dv::auth
