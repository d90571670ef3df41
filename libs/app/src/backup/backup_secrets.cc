/*
 * Replaces one of the two wrapped copies of the backup data key: the one opened by the password or
 * the one opened by the recovery key. Both public functions read the key record, wrap the same
 * data key under a new secret without holding the database lock, and leave the storing to
 * replace_slot. The data key itself does not change. A new recovery key is also followed by a
 * manual backup.
 */
#include "dv/app/backup/backup_secrets.h"

#include "dv/app/auth/owner.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/create_backup.h"
#include "dv/app/backup/key_wrap.h"
#include "dv/app/backup/recovery_key.h"
#include "dv/core/random.h"
#include "dv/core/unicode.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::backup {
namespace {

enum class Slot { password, recovery };

// Stores one new slot. The record is read again inside the writing
// transaction and only this slot is replaced, so a change to the other slot
// made while Argon2 ran here is kept, not undone. A data key that changed
// meanwhile (a restore cannot, but a damaged record could) refuses the write.
Result<void> replace_slot(app::AppCore& app, const auth::Actor& actor, const BackupKeys& read_before, Slot slot,
                          const WrappedSlot& wrapped, std::string_view action) {
  auto g = DV_TRY(storage::lock_database(app.db));
  auto tx = storage::Transaction::begin(g);
  if (!tx) return std::unexpected(store_error_to_api(tx.error()));
  auto current = DV_TRY(load_backup_keys(g));
  // The new slot wraps the data key read earlier under the settings read earlier. Both slots share
  // one kdf, so storing it beside a different key or kdf would leave a slot that does not match
  // its record.
  if (current.bmk != read_before.bmk || current.kdf != read_before.kdf) {
    return std::unexpected(store_error_to_api(StoreError::conflict()));
  }
  if (slot == Slot::password) {
    current.salt_pw = wrapped.salt;
    current.wrapped_pw = wrapped.wrapped;
  } else {
    current.salt_rk = wrapped.salt;
    current.wrapped_rk = wrapped.wrapped;
  }
  // The record and its audit entry go into one transaction; if either fails, the commit is not
  // reached.
  auto saved = [&]() -> Result<void, StoreError> {
    DV_TRY(save_backup_keys(g, current));
    DV_TRY(storage::append_audit(g, actor.user_id, action, std::nullopt, json::Value(json::Object{})));
    return tx->commit();
  }();
  if (!saved) return std::unexpected(store_error_to_api(saved.error()));
  return {};
}

}  // namespace

// The data key comes from the stored record, so the old password is not needed to wrap it again.
// Backup files carry the slots they were written with in their manifests, so this changes none of
// them.
Result<void> change_backup_password(app::AppCore& app, const auth::Actor& actor, std::string_view password) {
  if (char_count(password) < 10) return std::unexpected(ApiError::validation("Backup password must be at least 10 characters"));
  auto keys = DV_TRY(load_backup_keys(app));
  auto data_key = parse_data_key(keys.bmk);
  if (!data_key) return std::unexpected(backup_error_to_api(data_key.error()));
  auto wrapped = wrap_data_key(password, keys.kdf, *data_key);
  // Wiped before the result is checked, so a failed wrap does not leave it behind either.
  data_key->wipe();
  if (!wrapped) return std::unexpected(backup_error_to_api(wrapped.error()));
  return replace_slot(app, actor, keys, Slot::password, *wrapped, "backup.password_changed");
}

Result<NewRecoveryKey> new_backup_recovery_key(app::AppCore& app, const BackupEnv& env, const auth::Actor& actor,
                                               std::string_view password) {
  DV_TRY(auth::require_owner(app, actor, "make a new recovery key"));
  auto keys = DV_TRY(load_backup_keys(app));
  auto opened = unwrap_data_key(keys.salt_pw, keys.wrapped_pw, password, keys.kdf);
  if (!opened) return std::unexpected(backup_error_to_api(opened.error()));
  // An error above means unwrapping could not be carried out; an empty result means the password
  // did not open the slot.
  if (!*opened) return std::unexpected(ApiError::validation("That is not the backup password"));
  crypto::Key256 data_key = **opened;
  opened->reset();
  auto bytes = random_bytes(kRecoveryKeyBytes);
  std::string recovery_key = format_recovery_key(std::span<const std::uint8_t, kRecoveryKeyBytes>(bytes.data(), kRecoveryKeyBytes));
  // The secret is the formatted text, not the raw random bytes.
  auto wrapped = wrap_data_key(recovery_key, keys.kdf, data_key);
  data_key.wipe();
  if (!wrapped) return std::unexpected(backup_error_to_api(wrapped.error()));
  // A failure here returns before any key is handed out.
  DV_TRY(replace_slot(app, actor, keys, Slot::recovery, *wrapped, "backup.recovery_key_replaced"));
  CreateBackupOptions o;
  o.actor = actor;
  o.kind = BackupKind::manual;
  auto made = create_backup(app, env, o);
  // The old recovery slot is already replaced, so a failed backup must not lose the new key: it is
  // returned with the error message beside it.
  return NewRecoveryKey{std::move(recovery_key), made ? std::nullopt : std::optional(made.error().message)};
}

}  // namespace dv::backup
