#include "dv/desktop/boot.h"

#include <optional>
#include <system_error>

#include "dv/app/backup/create_backup.h"
#include "dv/desktop/app_info.h"
#include "dv/desktop/commands/running_program.h"
#include "dv/platform/app_log.h"
#include "dv/storage/checkpointer.h"
#include "dv/storage/database.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/migrations.h"

namespace dv::desktop {

std::filesystem::path log_path_for(const std::filesystem::path& data_dir) {
  return platform::app_log_file(data_dir);
}

namespace {

// Boot's steps. With `check_conn` null the integrity check runs in its
// place (step 7); otherwise the check's own read-only connection is opened
// there instead, and the check runs later beside the program.
Result<std::shared_ptr<AppState>> boot(const std::filesystem::path& data_dir, BootDeps deps,
                                       std::optional<db::Connection>* check_conn) {
  auto secrets = deps.open_secrets();

  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(io_error_to_api(ec));

  // The key comes first: a staged restore is checked with it before it may
  // replace anything. SecureBytes wipes it when boot returns.
  SecureBytes key_bytes = DV_TRY(secrets->get_or_create_secret(storage::kDatabaseKeySecret));
  if (key_bytes.size() != storage::kDatabaseKeySize) return std::unexpected(ApiError(CryptoError::bad_key()));
  storage::DatabaseKey key(key_bytes.data(), storage::kDatabaseKeySize);

  DV_TRY(apply_staged_restore(data_dir, key, log_path_for(data_dir)));

  auto db_path = data_dir / "corvane.db";
  auto live = DV_TRY(storage::open_database(db_path, key));
  // A long migration of a large lab says how far it has come.
  const auto log = [path = log_path_for(data_dir)](const std::string& line) { platform::append_log_line(path, line); };
  DV_TRY(storage::run_migrations(live, data_dir, db_path, key, system_clock(), log));
  if (check_conn) {
    *check_conn = DV_TRY(storage::open_database_read_only(db_path, key));
  } else {
    DV_TRY(storage::check_integrity(live));
  }

  auto app = std::make_shared<AppState>(data_dir, std::move(secrets), std::move(live), std::move(deps.opener));
  app->key_store_dir = deps.key_store_dir;
  app->snapshots.set_database(db_path, key);
  {
    auto guard = DV_TRY(storage::lock_database(app->db));
    auto device = DV_TRY(storage::ensure_device_identity(guard));
    app->identity = storage::WriterIdentity::of(device);
    // No command's commit folds the log back from here on: the checkpointer
    // does, outside the lock.
    DV_TRY(storage::stop_auto_checkpoints(guard.conn()));
  }
  DV_TRY(app->checkpointer.start(db_path, key));
  return app;
}

}  // namespace

Result<std::shared_ptr<AppState>> boot_app(const std::filesystem::path& data_dir, BootDeps deps) {
  return boot(data_dir, std::move(deps), nullptr);
}

std::shared_ptr<const ManagedState> setup_hook(const std::filesystem::path& data_dir, BootDeps deps) {
  auto managed = std::make_shared<ManagedState>();
  managed->log_path = log_path_for(data_dir);
  managed->own_folders = {data_dir, deps.key_store_dir};
  auto run_check = std::move(deps.run_check);
  deps.open_secrets = [open = std::move(deps.open_secrets), log = managed->log_path] {
    auto secrets = open();
    platform::append_log_line(log, secrets->key_store_line());
    return secrets;
  };
  std::optional<db::Connection> check_conn;
  auto booted = boot(data_dir, std::move(deps), &check_conn);
  if (booted) {
    platform::append_log_line(managed->log_path, "started v" + std::string(kAppVersion));
    auto check = std::make_shared<StartCheck>(StartCheck::Outcome::running);
    (*booted)->start_check = check;
    managed->start_check = check;
    // Before the first backup: what backups cut off in an earlier run left.
    backup::remove_unfinished_backups(**booted, backup_env(**booted));
    // The automatic backups begin at once; until the file has passed they
    // delete no old backup (backup_env).
    std::weak_ptr<AppState> app = *booted;
    start_auto_backup(managed->log_path, app);
    std::function<void()> on_pass;
    managed->boot = std::move(*booted);
    if (!run_check) {
      run_check = [](std::stop_token stop, db::Connection conn, std::weak_ptr<AppState> app,
                     std::shared_ptr<StartCheck> check, const std::filesystem::path& log,
                     const std::function<void()>& on_pass) {
        run_start_check(std::move(stop), std::move(conn), std::move(app), std::move(check), log, on_pass);
      };
    }
    managed->start_check_thread = std::make_shared<std::jthread>(
        std::move(run_check), std::move(*check_conn), std::move(app), std::move(check), managed->log_path,
        std::move(on_pass));
  } else {
    const ApiError& e = booted.error();
    platform::append_log_line(managed->log_path,
                              "boot failed: " + std::string(error_code_name(e.code)) + " " + e.message);
    managed->boot = e;
  }
  return managed;
}

}  // namespace dv::desktop
