#pragma once
// The part of the application state that the services work on: the data
// folder, the key store's folder, the secrets, the installation's identity, the one database
// connection behind its lock, the session map and the pending admin reset,
// each behind its own mutex. The program's AppState is one of these plus what
// only the shell uses, so every service can be handed the AppState itself.
//
// Lock order: the session map before the database; a holder of the database
// lock never asks for the session map, and no lock is held while Argon2 runs.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dv/app/ingest_queue.h"
#include "dv/app/session.h"
#include "dv/app/crypto/kdf.h"
#include "dv/app/guarded.h"
#include "dv/core/time.h"
#include "dv/platform/save_target.h"
#include "dv/storage/checkpointer.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/secret_store.h"
#include "dv/storage/snapshot.h"
#include "dv/storage/writer_identity.h"

namespace dv::app {

struct AppCore {
  // The clock is what sessions, sign-in and the store's writers read; it must
  // outlive the state.
  AppCore(std::filesystem::path data_dir, std::unique_ptr<storage::SecretStore> secrets, db::Connection live,
          const Clock& clock = system_clock());
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  std::filesystem::path data_dir;
  // The file key store's folder, set by boot; empty when none is known.
  std::filesystem::path key_store_dir;
  std::unique_ptr<storage::SecretStore> secrets;
  // The Argon2id cost of new backup keys.
  crypto::Kdf backup_kdf = crypto::kBackupKdf;
  // The system actor: the installation's identity with no user.
  storage::WriterIdentity identity;
  const Clock& clock;
  // The live connection, behind the database lock.
  storage::Database db;
  // Where the analyzer links store their results: batches waiting at the
  // same moment share one commit.
  analyzers::IngestQueue ingest_queue;
  // Folds the write-ahead log back into the file on a connection of its
  // own, outside the database lock; boot starts it and turns the live
  // connection's own checkpoints off.
  storage::Checkpointer checkpointer;
  // A read-only second connection for long reads (dashboards, reports,
  // backups): one consistent snapshot each, without the database lock. Boot
  // tells it the database and key; it opens on first use.
  storage::SnapshotReader snapshots;
  // Token to session; lives only in memory, so a restart signs everyone out.
  Guarded<auth::SessionMap> sessions{"session lock poisoned"};
  // The one admin-reset challenge waiting for its code.
  Guarded<std::optional<std::string>> pending_reset{"lock"};

  // What no file the user names may be written into (check_save_target).
  platform::OwnFolders own_folders() const { return {data_dir, key_store_dir}; }
};

}  // namespace dv::app
