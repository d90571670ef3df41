/*
 * Lets an admin who cannot sign in set a new password with a code obtained from support.
 * reset_challenge stores a fresh challenge in app.pending_reset; reset_admin_password takes it
 * out, computes the code expected for it from the support key and compares. Only after a match are
 * the password and the account checked, the hash stored and the user's sessions ended.
 */
#include "dv/app/auth/admin_reset.h"

#include <optional>

#include "dv/app/auth/actor.h"
#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/reset_code.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/auth/user_store.h"
#include "dv/domain/auth/password_rule.h"
#include "dv/domain/auth/username.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::auth {
namespace {

// Kept in wiped buffers: the secret is the key of every reset code.
struct SupportKey {
  SecureBytes id;
  SecureBytes secret;
};

// Borrows the bytes without copying them, so the secret stays in its wiped buffer; b must outlive
// the view.
std::string_view text_of(const SecureBytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Both texts, or none while this computer was never provisioned.
Result<std::optional<SupportKey>> support_key(app::AppCore& app) {
  auto id = DV_TRY(app.secrets->get_secret(kSupportIdSecret));
  auto secret = DV_TRY(app.secrets->get_secret(kSupportSecretSecret));
  if (!id || !secret) return std::optional<SupportKey>{};
  return std::optional<SupportKey>(SupportKey{std::move(*id), std::move(*secret)});
}

Result<void, StoreError> store_reset_failure(storage::DatabaseGuard& g) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // Nobody is signed in at this point, so the entry names no user.
  DV_TRY(storage::append_audit(g, std::nullopt, "auth.reset_failed", std::nullopt, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

// Written as the installation, with no user.
Result<void, StoreError> store_admin_reset(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const User& user, std::string_view hash) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(set_password_hash(g, writer, user.id, hash, false));
  // login refuses an inactive account even when the password is right, so a new hash alone would
  // not let the admin back in.
  if (!user.active) {
    DV_TRY(storage::update_row(g, storage::Table::users, writer, user.id, std::nullopt, {{"active", true}}));
  }
  DV_TRY(storage::append_audit(g, std::nullopt, "auth.admin_reset",
                               storage::AuditEntity{storage::Table::users, user.id}, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace

Result<std::string> reset_challenge(app::AppCore& app) {
  std::string challenge = new_reset_challenge();
  // A new challenge replaces the pending one, so a code given for the earlier one no longer
  // matches.
  auto pending = DV_TRY(app.pending_reset.lock());
  *pending = challenge;
  return challenge;
}

Result<void> reset_admin_password(app::AppCore& app, std::string_view username, std::string_view code,
                                  std::string_view password) {
  std::optional<std::string> challenge;
  {
    auto pending = DV_TRY(app.pending_reset.lock());
    // Taken out under the lock, so a challenge serves one attempt: two calls at once cannot both
    // use it, and any later failure, even a rejected password, calls for a new one.
    challenge = std::exchange(*pending, std::nullopt);
  }
  if (!challenge) return std::unexpected(ApiError::validation("Generate a new challenge first"));

  const auto key = DV_TRY(support_key(app));
  if (!key) {
    return std::unexpected(ApiError::validation("Phone reset is not set up on this computer — contact support"));
  }
  const std::string expected = DV_TRY(compute_reset_code(text_of(key->id), text_of(key->secret), *challenge));
  if (!reset_code_matches(code, expected)) {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(store_reset_failure(g));
    return std::unexpected(ApiError::validation("Reset code is wrong — generate a new challenge and try again"));
  }

  DV_TRY(validate_new_password(password));
  std::optional<User> user;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    user = DV_TRY(find_user_by_username(g, login_name_form(username)));
  }
  if (!user) return std::unexpected(ApiError::validation("No such user"));
  if (user->role != Role::admin) return std::unexpected(ApiError::validation("Phone reset is only for admin accounts"));

  // Hashed between the two locked blocks, so the database is not held while Argon2 runs.
  const std::string hash = DV_TRY(hash_password(password));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(store_admin_reset(g, clone_device_identity(app), *user, hash));
  }
  // Called with the database lock released: logout takes the session map first and the database
  // second, and the opposite nesting could deadlock.
  return end_user_sessions(app, user->id);
}

}  // namespace dv::auth
