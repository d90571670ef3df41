#include "dv/app/backup/restore_backup.h"

#include <mutex>

#include "dv/app/auth/user_store.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/app/backup/backup_image.h"
#include "dv/app/backup/backup_keys.h"
#include "dv/app/backup/format3.h"
#include "dv/platform/removable_drives.h"
#include "dv/storage/durable_file.h"
#include "backup_rows.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/meta.h"
#include "dv/storage/migrations.h"
#include "dv/storage/secret_store.h"
#include "dv/storage/transaction.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;

// Beyond the rebuilt database itself: its log and the file system's own.
constexpr std::uint64_t kRebuildReserve = 64ull << 20;

const ApiError kNewerVersion = ApiError::validation("This backup is from a newer version of the app. Update the app first.");

std::mutex& staging_mutex() {
  static std::mutex m;
  return m;
}

struct Opened {
  BackupFile file;
  RestoredImage image;
};

// A format-3 payload is rebuilt as a whole database on disk: room for it
// first (and a little more), where it will be written. The size is taken
// from the header only once it has opened with the key: a damaged header is
// damage, not a lack of space.
Result<void> room_to_rebuild(const BackupFile& file, const crypto::Key256& data_key, const fs::path& folder,
                             std::string_view what) {
  auto header = format3::authenticated_header(file, data_key);
  if (!header) return std::unexpected(backup_error_to_api(header.error()));
  const std::uint64_t need = saturating_need(1, header->image_bytes(), kRebuildReserve);
  if (auto free = platform::free_space_bytes(folder); free && *free < need) {
    return std::unexpected(ApiError::validation("Not enough space on this computer to " + std::string(what) +
                                                " this backup (" + format_size(*free) + " free, about " +
                                                format_size(need) + " needed). Free up space and try again."));
  }
  return {};
}

// Where a backup is decoded: format 1's copy goes to `work`; format 3 is
// rebuilt in `rebuild_in` (under `rebuild_key` when given, else a key of its
// own). `what` the user does, for the space message.
struct WorkPlace {
  fs::path work;
  fs::path rebuild_in;
  std::string_view what;
  std::optional<storage::DatabaseKey> rebuild_key;
};

// Reads the file, opens it with the typed secret (password slot, then
// recovery slot), decodes and checks it. Format 3 is read in one pass once
// its first chunk has opened and there is room to rebuild it; formats 1 and
// 2 are read as a whole first.
Result<Opened> open_backup(const fs::path& path, std::string_view secret, const WorkPlace& place) {
  auto api = [](const BackupError& e) { return std::unexpected(backup_error_to_api(e)); };
  auto header = read_backup_header(path);
  if (!header) return api(header.error());
  const bool pages = header->manifest.format == 3;
  BackupFile file;
  if (pages) {
    file = std::move(*header);
  } else {
    auto whole = read_backup_file(header->file, path);
    if (!whole) return api(whole.error());
    file = std::move(*whole);
  }
  const auto& m = file.manifest;
  auto data_key = open_with_secret({m.salt_pw, m.wrapped_pw, m.salt_rk, m.wrapped_rk}, secret, m.kdf);
  if (!data_key) return api(data_key.error());
  // (The key wipes itself on every way out.)
  if (pages) DV_TRY(room_to_rebuild(file, *data_key, place.rebuild_in, place.what));
  auto image = !pages               ? restore_backup_payload(file, *data_key, place.work)
               : place.rebuild_key ? rebuild_database(file, *data_key,
                                                      storage::temp_sibling(place.rebuild_in / kStagedRestoreName),
                                                      *place.rebuild_key)
                                   : restore_backup_payload(file, *data_key, place.rebuild_in);
  data_key->wipe();
  if (!image) return api(image.error());
  if (auto checked = check_restored_image(*image); !checked) return api(checked.error());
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
  auto tested = [&]() -> Result<void> {
    // A large backup is rebuilt on disk beside the lab's data, never in the
    // temporary folder (which may live in memory).
    auto opened = DV_TRY(open_backup(path, secret, {work_folder(), app.data_dir, "test", std::nullopt}));
    auto count = [&](std::string_view table) -> Result<std::int64_t> {
      auto n = count_rows(opened.image.conn(), table);
      if (!n) return std::unexpected(backup_error_to_api(BackupError(n.error())));
      return *n;
    };
    auto patients = DV_TRY(count("patients"));
    auto orders = DV_TRY(count("orders"));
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
  if (!tested) return std::unexpected(tested.error());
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
  // A large backup is rebuilt straight under the installation's key beside
  // the staged file, and takes its name once checked.
  auto opened = open_backup(path, secret, {app.data_dir, app.data_dir, "restore", db_key});
  if (!opened) return std::unexpected(opened.error());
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
  auto staged_now = m.format == 3 ? opened->image.publish(staged) : rekey_restored_image(staged, opened->image, db_key);
  if (!staged_now) return std::unexpected(backup_error_to_api(staged_now.error()));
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
