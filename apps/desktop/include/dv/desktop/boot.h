#pragma once
// Start-up of the application state: the data folder, a waiting restore, the
// database key, the live database brought up to date and checked, and the
// installation's identity.
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

#include "dv/core/result.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/managed_state.h"
#include "dv/desktop/start_check.h"
#include "dv/platform/opener.h"
#include "dv/storage/database.h"
#include "dv/storage/secret_store.h"

namespace dv::desktop {

struct BootDeps {
  // Builds the secret store (the key store of the session, or a fake).
  std::function<std::unique_ptr<storage::SecretStore>()> open_secrets;
  platform::Opener opener;
  // The file key store's folder: like the data folder, the program's own.
  std::filesystem::path key_store_dir{};
  // What setup_hook's check thread runs; run_start_check unless a test
  // holds the check back.
  std::function<void(std::stop_token, db::Connection, std::weak_ptr<AppState>, std::shared_ptr<StartCheck>,
                     const std::filesystem::path&, const std::function<void()>&)>
      run_check{};
};

// data_dir/logs/teskora.log
std::filesystem::path log_path_for(const std::filesystem::path& data_dir);

// The AppState, or the ApiError that becomes the boot error: the whole boot,
// the integrity check of the file included, for tools and tests that need a
// checked state at once. Every copy of the database key it holds is wiped
// when it returns.
Result<std::shared_ptr<AppState>> boot_app(const std::filesystem::path& data_dir, BootDeps deps);

// The program's start: boots and logs the key store in use ("key store: …",
// before the key is asked for, so it is there when the key store fails) and
// the outcome ("started v…" or "boot failed: …"). The integrity check does
// not hold the start up: boot opens a read-only connection for it instead,
// and a thread owned by the ManagedState runs it beside the started program
// (start_check.h); the automatic backup starts once it has passed. The
// ManagedState knows the program's own folders either way. Never fails: a
// failed boot is kept in the ManagedState and answered by the commands.
std::shared_ptr<const ManagedState> setup_hook(const std::filesystem::path& data_dir, BootDeps deps);

// Replaces data_dir/corvane.db with a waiting restore-staged.db. The staged
// file is opened with the key and checked first (integrity, schema version);
// a bad one is moved aside into pre-restore with a log line, and the live
// database stays. The replaced files go into pre-restore/<local time>; a
// failed move puts back what was moved and answers Internal "io: …".
// Files a staging cut off by a crash left behind are removed first.
Result<void> apply_staged_restore(const std::filesystem::path& data_dir, storage::DatabaseKey key,
                                  const std::filesystem::path& log_path);

// Starts the automatic-backup thread with a weak hold on the state.
void start_auto_backup(const std::filesystem::path& log_path, std::weak_ptr<AppState> app);

}  // namespace dv::desktop
