#include "dv/desktop/boot.h"

#include <system_error>

#include "dv/desktop/app_info.h"
#include "dv/platform/app_log.h"
#include "dv/storage/database.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/migrations.h"

namespace dv::desktop {

std::filesystem::path log_path_for(const std::filesystem::path& data_dir) {
  return data_dir / "logs" / "teskora.log";
}

Result<std::shared_ptr<AppState>> boot_app(const std::filesystem::path& data_dir, BootDeps deps) {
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
  DV_TRY(storage::run_migrations(live, data_dir, db_path, key));
  DV_TRY(storage::check_integrity(live));

  auto app = std::make_shared<AppState>(data_dir, std::move(secrets), std::move(live), std::move(deps.opener));
  app->key_store_dir = deps.key_store_dir;
  app->snapshots.set_database(db_path, key);
  {
    auto guard = DV_TRY(storage::lock_database(app->db));
    auto device = DV_TRY(storage::ensure_device_identity(guard));
    app->identity = storage::WriterIdentity::of(device);
  }
  return app;
}

std::shared_ptr<const ManagedState> setup_hook(const std::filesystem::path& data_dir, BootDeps deps) {
  auto managed = std::make_shared<ManagedState>();
  managed->log_path = log_path_for(data_dir);
  managed->own_folders = {data_dir, deps.key_store_dir};
  deps.open_secrets = [open = std::move(deps.open_secrets), log = managed->log_path] {
    auto secrets = open();
    platform::append_log_line(log, secrets->key_store_line());
    return secrets;
  };
  auto booted = boot_app(data_dir, std::move(deps));
  if (booted) {
    platform::append_log_line(managed->log_path, "started v" + std::string(kAppVersion));
    start_auto_backup(managed->log_path, *booted);
    managed->boot = std::move(*booted);
  } else {
    const ApiError& e = booted.error();
    platform::append_log_line(managed->log_path,
                              "boot failed: " + std::string(error_code_name(e.code)) + " " + e.message);
    managed->boot = e;
  }
  return managed;
}

}  // namespace dv::desktop
