#pragma once
// Changing what opens backup files: a new backup password, or a new recovery
// key (owner only, proven by the current backup password, followed by a
// backup that opens with it). The data key never changes, so older files
// keep opening with the secrets of their own time.
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::backup {

Result<void> change_backup_password(app::AppCore& app, const auth::Actor& actor, std::string_view password);

struct NewRecoveryKey {
  std::string recovery_key;
  std::optional<std::string> backup_error;
};

constexpr auto declare_record(record::Of<NewRecoveryKey>) {
  using namespace record::fields;
  return record::table<NewRecoveryKey>("NewRecoveryKey", text("recovery_key", &NewRecoveryKey::recovery_key),
                                       field<record::codec::Optional<record::codec::Text>>(
                                           "backup_error", &NewRecoveryKey::backup_error));
}
Result<NewRecoveryKey> new_backup_recovery_key(app::AppCore& app, const BackupEnv& env, const auth::Actor& actor,
                                               std::string_view password);

}  // namespace dv::backup
