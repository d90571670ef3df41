#pragma once
// The shared state of the running system, created once by boot and shared by
// reference counting: the ManagedState and every running command hold it,
// the automatic-backup thread only weakly. Never changed as a whole after
// boot; each field that changes has its own lock.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "dv/app/crypto/kdf.h"
#include "dv/platform/opener.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/secret_store.h"
#include "dv/storage/writer_identity.h"

namespace dv::desktop {

struct AppState {
  AppState(std::filesystem::path data_dir, std::unique_ptr<storage::SecretStore> secrets, db::Connection live,
           platform::Opener opener);

  std::filesystem::path data_dir;
  std::string identifier;
  std::string app_version;
  std::unique_ptr<storage::SecretStore> secrets;
  // The Argon2id cost of new backup keys.
  crypto::Kdf backup_kdf = crypto::kBackupKdf;
  // The system actor: the installation's identity with no user.
  storage::WriterIdentity identity;
  // The live connection, behind the database lock.
  storage::Database db;
  // Opens links and prepared installers (the updates folder).
  platform::Opener opener;
  // The sessions, the pending admin reset and the running analyzers join
  // here with their subsystems.
};

}  // namespace dv::desktop
