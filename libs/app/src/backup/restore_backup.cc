#include "dv/app/backup/restore_backup.h"

#include <mutex>

#include "dv/app/auth/user_store.h"
#include "dv/app/backup/backup_image.h"
#include "dv/app/backup/backup_keys.h"
#include "backup_rows.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/meta.h"
#include "dv/storage/migrations.h"
#include "dv/storage/secret_store.h"
#include "dv/storage/transaction.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;

const ApiError kNewerVersion = ApiError::validation("This backup is from a newer version of the app. Update the app first.");

std::mutex& staging_mutex() {
  static std::mutex m;
  return m;
}

struct Opened {
  BackupFile file;
  RestoredImage image;
};

// Reads the file, opens it with the typed secret (password slot, then
// recovery slot), decodes and checks it.
Result<Opened, BackupError> open_backup(const fs::path& path, std::string_view secret, const fs::path& work) {
  auto file = DV_TRY(read_backup_file(path));
  const auto& m = file.manifest;
  auto data_key = DV_TRY(open_with_secret({m.salt_pw, m.wrapped_pw, m.salt_rk, m.wrapped_rk}, secret, m.kdf));
  auto image = restore_backup_payload(file, data_key, work);
  data_key.wipe();
  if (!image) return std::unexpected(image.error());
  DV_TRY(check_restored_image(*image));
  return Opened{std::move(file), std::move(*image)};
}

Result<std::int64_t, StoreError> count_rows(db::Connection& conn, std::string_view table) {
  auto st = DV_TRY(conn.prepare("SELECT count(*) AS n FROM " + std::string(table)));
  return DV_TRY(rows::read_number(st));
}

fs::path work_folder() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

}  // namespace

Result<Manifest> inspect_backup_file(const fs::path& path) {
  auto file = read_backup_file(path);
  if (!file) return std::unexpected(backup_error_to_api(file.error()));
  return std::move(file->manifest);
}

Result<RestoreTestResult> test_backup_file(app::AppCore& app, const auth::Actor& actor, const fs::path& path,
                                           std::string_view secret) {
  RestoreTestResult reply;
  std::optional<std::int64_t> backup_at;
  auto tested = [&]() -> Result<void, BackupError> {
    auto opened = DV_TRY(open_backup(path, secret, work_folder()));
    auto patients = DV_TRY(count_rows(opened.image.conn(), "patients"));
    auto orders = DV_TRY(count_rows(opened.image.conn(), "orders"));
    const auto& m = opened.file.manifest;
    reply = {m.created_at, m.lab_name, m.app_version, patients, orders};
    backup_at = m.created_at;
    return {};
  }();
  auto g = DV_TRY(storage::lock_database(app.db));
  auto recorded = [&]() -> Result<void, StoreError> {
    auto tx = DV_TRY(storage::Transaction::begin(g));
    if (tested) DV_TRY(storage::meta_set(g, "last_restore_test_at", std::to_string(app.clock.now_ms())));
    json::Value at = backup_at ? json::Value(*backup_at) : json::Value(nullptr);
    DV_TRY(storage::append_audit(g, actor.user_id, "backup.restore_tested", std::nullopt,
                                 json::Value(json::Object{{"backup_at", at}, {"ok", json::Value(tested.has_value())}})));
    return tx.commit();
  }();
  if (!recorded) return std::unexpected(store_error_to_api(recorded.error()));
  if (!tested) return std::unexpected(backup_error_to_api(tested.error()));
  return reply;
}

Result<std::string> run_test_backup(app::AppCore& app, const auth::Actor& actor, const fs::path& path,
                                    std::string_view secret) {
  return record::json_text(DV_TRY(test_backup_file(app, actor, path, secret)));
}

Result<Manifest> stage_backup_restore(app::AppCore& app, const fs::path& path, std::string_view secret) {
  auto secret_bytes = app.secrets->get_or_create_secret(storage::kDatabaseKeySecret);
  if (!secret_bytes) return std::unexpected(crypto_error_to_api(secret_bytes.error()));
  if (secret_bytes->size() != storage::kDatabaseKeySize) return std::unexpected(crypto_error_to_api(CryptoError::bad_key()));
  storage::DatabaseKey db_key(secret_bytes->data(), storage::kDatabaseKeySize);
  fs::path staged = app.data_dir / kStagedRestoreName;

  std::lock_guard one_at_a_time(staging_mutex());
  std::error_code ec;
  fs::create_directories(app.data_dir, ec);
  if (ec) return std::unexpected(backup_error_to_api(BackupError::io(ec)));
  auto opened = open_backup(path, secret, app.data_dir);
  if (!opened) return std::unexpected(backup_error_to_api(opened.error()));
  // Both versions are checked before anything is written: the boot would
  // swap in whatever it finds staged.
  const auto& m = opened->file.manifest;
  if (m.schema_version > storage::kSchemaVersion) return std::unexpected(kNewerVersion);
  auto image_version = storage::current_schema_version(opened->image.conn());
  if (!image_version) return std::unexpected(backup_error_to_api(BackupError::damaged(display(image_version.error()))));
  if (*image_version > storage::kSchemaVersion) return std::unexpected(kNewerVersion);
  if (*image_version < 1 || *image_version != m.schema_version) {
    return std::unexpected(backup_error_to_api(BackupError::damaged("the database does not match its header")));
  }
  if (auto r = rekey_restored_image(staged, opened->image, db_key); !r) {
    return std::unexpected(backup_error_to_api(r.error()));
  }
  return std::move(opened->file.manifest);
}

Result<Manifest> run_stage_restore(app::AppCore& app, const auth::Actor& actor, const fs::path& path,
                                   std::string_view secret) {
  auto m = DV_TRY(stage_backup_restore(app, path, secret));
  auto g = DV_TRY(storage::lock_database(app.db));
  auto recorded = [&]() -> Result<void, StoreError> {
    auto tx = DV_TRY(storage::Transaction::begin(g));
    DV_TRY(storage::append_audit(g, actor.user_id, "backup.restore_staged", std::nullopt,
                                 json::Value(json::Object{{"backup_at", json::Value(m.created_at)}})));
    return tx.commit();
  }();
  if (!recorded) return std::unexpected(store_error_to_api(recorded.error()));
  return m;
}

Result<Manifest> run_restore_fresh(app::AppCore& app, const fs::path& path, std::string_view secret) {
  auto users = [&]() -> Result<std::int64_t> {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto n = auth::count_users(g);
    if (!n) return std::unexpected(store_error_to_api(n.error()));
    return *n;
  };
  if (DV_TRY(users()) > 0) return std::unexpected(ApiError::forbidden("You don't have permission to do this"));
  auto m = DV_TRY(stage_backup_restore(app, path, secret));
  // Setup may have run while the file was decoded: then the staged file
  // would replace a lab that is in use.
  auto after = users();
  if (!after || *after > 0) {
    std::lock_guard one_at_a_time(staging_mutex());
    std::error_code ignored;
    fs::remove(app.data_dir / kStagedRestoreName, ignored);
    if (!after) return std::unexpected(after.error());
    return std::unexpected(ApiError::forbidden("You don't have permission to do this"));
  }
  return m;
}

}  // namespace dv::backup
