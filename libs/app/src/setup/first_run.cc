/*
 * Performs the first setup of an installation: it checks the input, derives the password hash and
 * backup keys, and stores the first user, settings and keys. run_setup does everything that needs
 * no database first, collects the results in a SetupRecords, and takes the lock only for
 * store_setup. store_setup writes it all in one transaction and refuses if a user already exists.
 */
#include "dv/app/setup/first_run.h"

#include "dv/app/auth/actor.h"
#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/user_store.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/core/unicode.h"
#include "dv/domain/auth/password_rule.h"
#include "dv/domain/auth/username.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::setup {
namespace {

// The error text in run_setup spells out this number, so change both together.
inline constexpr std::size_t kMinBackupPasswordChars = 10;

}  // namespace

Result<SetupAnswer> run_setup(app::AppCore& app, const SetupInput& input) {
  std::string username = DV_TRY(auth::normalize_username(input.username));
  DV_TRY(auth::validate_new_password(input.password));
  if (char_count(input.backup_password) < kMinBackupPasswordChars) {
    return std::unexpected(ApiError::validation("Backup password must be at least 10 characters"));
  }
  // An exact comparison of the two passwords as typed, with no trimming.
  if (input.backup_password == input.password) {
    return std::unexpected(ApiError::validation("Use a different password for backups than for login"));
  }
  const std::string_view lab_name = trim(input.lab_name);
  const std::string_view display_name = trim(input.display_name);
  // Checked after trimming, so a name made only of spaces counts as missing.
  if (lab_name.empty() || display_name.empty()) {
    return std::unexpected(ApiError::validation("Lab name and your name are required"));
  }

  // The costly work runs before the lock is taken.
  std::string hash = DV_TRY(auth::hash_password(input.password));
  auto keys = backup::create_backup_keys(input.backup_password, app.backup_kdf);
  if (!keys) return std::unexpected(backup::backup_error_to_api(keys.error()));
  // Starts from the defaults and changes just the lab name.
  settings::LabSettings lab = settings::default_lab_settings();
  lab.lab_name = std::string(lab_name);

  // The keys go into the records to be stored, while keys->recovery_key stays behind for the
  // answer.
  SetupRecords records{auth::clone_device_identity(app),
                       std::move(username),
                       std::string(display_name),
                       std::move(hash),
                       std::move(lab),
                       std::move(keys->keys)};
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(store_setup(g, records));
  // Reached only once the setup is committed, so a failed setup never hands out a recovery key.
  return SetupAnswer{std::move(keys->recovery_key)};
}

Result<void, StoreError> store_setup(storage::DatabaseGuard& g, const SetupRecords& r) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // Counted inside the transaction that inserts the user, so the check and the insert belong
  // together. With one user present the count is 1 and nothing is written.
  if (DV_TRY(auth::count_users(g)) > 0) return std::unexpected(StoreError::integrity("already set up"));
  // The new id is needed below, where the owner is both the actor and the subject of the audit
  // entry.
  const Uuid owner = DV_TRY(auth::insert_user(g, r.writer,
                                              auth::NewUser{r.username,
                                                            r.display_name,
                                                            auth::Role::admin,
                                                            {},
                                                            r.password_hash,
                                                            /*must_change_pw=*/false,
                                                            {},
                                                            {},
                                                            /*is_owner=*/true}));
  DV_TRY(app::store_settings(g, r.settings));
  DV_TRY(backup::save_backup_keys(g, r.backup_keys));
  DV_TRY(storage::append_audit(g, owner, "setup.complete", storage::AuditEntity{storage::Table::users, owner},
                               json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace dv::setup
