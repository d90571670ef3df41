/*
 * Turns a signed update package into an installer file in the updates folder, and later confirms
 * that a given path lies in that folder. The entry points differ in whether they start from a
 * token or an actor, and from a path or bytes, but all end in prepare_update_package. That
 * function verifies the package, writes the installer, and then adds an audit entry.
 * prepared_installer is the separate check on a path handed back afterwards.
 */
#include "dv/app/updates/update_package.h"

#include "dv/app/auth/session_check.h"
#include "dv/platform/file_read.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/transaction.h"

namespace dv::updates {
namespace {

// Compares whole path components, not characters. For the folder /data/updates,
// /data/updates-old/x fails at the third component, and /data/updates itself fails because nothing
// is left after the folder.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

void write_json(json::Writer& w, const PreparedUpdate& p) {
  PreparedUpdateJson::write(w, {p.manifest, p.installer_path});
}

std::filesystem::path updates_folder(const app::AppCore& app) { return app.data_dir / "updates"; }

Result<PreparedUpdate> prepare_update_file(app::AppCore& app, std::span<const TrustedKey> keys,
                                           std::string_view token, std::string_view path) {
  // The permission before the file: whoever may not install updates may not
  // have the program read, or tell apart, the files of this computer.
  auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  return prepare_update(app, keys, actor, path);
}

Result<PreparedUpdate> prepare_update(app::AppCore& app, std::span<const TrustedKey> keys, const auth::Actor& actor,
                                      std::string_view path) {
  // The size limit applies while reading, before any of the package is examined.
  Bytes package = DV_TRY(platform::read_file_bytes(path, {kMaxPackageBytes, std::string(kPackageTooLarge)}));
  return prepare_update_package(app, keys, actor, package);
}

Result<PreparedUpdate> run_prepare_update(app::AppCore& app, std::span<const TrustedKey> keys,
                                          std::string_view token, std::span<const std::uint8_t> package) {
  auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  return prepare_update_package(app, keys, actor, package);
}

Result<PreparedUpdate> prepare_update_package(app::AppCore& app, std::span<const TrustedKey> keys,
                                              const auth::Actor& actor, std::span<const std::uint8_t> package) {
  // Signature and checksum are checked here, so a refused package leaves no folder or file behind.
  UpdatePackage read = DV_TRY(read_update_package(package, keys));

  std::filesystem::path folder = updates_folder(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ApiError::internal(io_error_text(ec)));
  std::filesystem::path target = folder / read.file_name;
  if (auto wec = storage::write_file_replacing(target, read.installer)) {
    return std::unexpected(ApiError::internal(io_error_text(wec)));
  }

  {
    // Written after the file, so a failed write leaves no entry saying that an update was
    // prepared.
    auto g = DV_TRY(storage::lock_database(app.db));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    json::Object detail{{"version", json::Value(read.manifest.version)}};
    DV_TRY(storage::append_audit(g, actor.user_id, "update.prepare", std::nullopt, json::Value(std::move(detail))));
    DV_TRY(tx.commit());
  }
  // The manifest is moved out last, since the audit detail above still reads its version.
  return PreparedUpdate{std::move(read.manifest), target.string()};
}

// Every refusal gives the same message, whatever the cause.
Result<std::filesystem::path> prepared_installer(const app::AppCore& app, std::string_view installer_path) {
  auto refuse = std::unexpected(ApiError::validation(std::string(kNotPreparedInstaller)));
  // System calls end a path at the first NUL, so the path opened could differ from the one
  // compared.
  if (installer_path.find('\0') != std::string_view::npos) return refuse;
  std::error_code ec;
  // Both sides are made canonical, which resolves links and ".." before the comparison:
  // updates/../x becomes a path outside the folder and is refused. canonical also fails for a path
  // that does not exist, so a missing installer is refused too.
  auto folder = std::filesystem::canonical(updates_folder(app), ec);
  if (ec) return refuse;
  auto path = std::filesystem::canonical(std::filesystem::path(installer_path), ec);
  if (ec || !is_inside(path, folder)) return refuse;
  return path;
}

}  // namespace dv::updates
