#include "dv/app/updates/update_package.h"

#include <openssl/sha.h>

#include <set>

#include "dv/app/auth/session_check.h"
#include "dv/core/json/reader.h"
#include "dv/core/unicode.h"
#include "dv/platform/file_read.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/transaction.h"

namespace dv::updates {
namespace {

ApiError malformed() { return signed_file_error(SignedFileRejection::Malformed); }

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

std::optional<UpdateManifest> parse_update_manifest(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc || !doc->is_object()) return std::nullopt;
  UpdateManifest m;
  std::string release_date;
  const std::pair<std::string_view, std::string*> fields[] = {
      {"version", &m.version},       {"release_date", &release_date}, {"platform", &m.platform},
      {"installer_name", &m.installer_name}, {"sha256", &m.sha256},  {"notes", &m.notes}};
  std::set<std::string_view> seen;
  for (const auto& [key, value] : doc->as_object()) {
    for (const auto& [name, out] : fields) {
      if (key != name) continue;
      if (!seen.insert(name).second || !value.is_string()) return std::nullopt;
      *out = value.as_string();
    }
  }
  if (seen.size() != std::size(fields)) return std::nullopt;
  auto date = parse_sql_date(release_date);
  if (!date) return std::nullopt;
  m.release_date = *date;
  return m;
}

void write_json(json::Writer& w, const PreparedUpdate& p) {
  const UpdateManifest& m = p.manifest;
  w.begin_array().begin_object();
  w.member("version", m.version);
  w.member("release_date", m.release_date.to_string());
  w.member("platform", m.platform);
  w.member("installer_name", m.installer_name);
  w.member("sha256", m.sha256);
  w.member("notes", m.notes);
  w.end_object();
  w.value(p.installer_path);
  w.end_array();
}

std::string installer_file_name(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  std::string_view last = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  if (last == "." || last == "..") return {};
  return std::string(last);
}

std::filesystem::path updates_folder(const app::AppCore& app) { return app.data_dir / "updates"; }

Result<PreparedUpdate> prepare_update_file(app::AppCore& app, std::span<const TrustedKey> keys,
                                           std::string_view token, std::string_view path) {
  // The permission before the file: whoever may not install updates may not
  // have the program read, or tell apart, the files of this computer.
  DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  Bytes package = DV_TRY(platform::read_file_bytes(path, {kMaxPackageBytes, std::string(kPackageTooLarge)}));
  return run_prepare_update(app, keys, token, package);
}

Result<PreparedUpdate> run_prepare_update(app::AppCore& app, std::span<const TrustedKey> keys,
                                          std::string_view token, std::span<const std::uint8_t> package) {
  auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::settings_manage));
  std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
  auto lf = bytes.find('\n');
  if (lf == std::string_view::npos || !is_valid_utf8(bytes.substr(0, lf))) return std::unexpected(malformed());
  auto payload = verify_signed_file(kUpdateMagic, bytes.substr(0, lf), keys);
  if (!payload) return std::unexpected(signed_file_error(payload.error()));
  auto manifest = parse_update_manifest({reinterpret_cast<const char*>(payload->data()), payload->size()});
  if (!manifest) return std::unexpected(malformed());

  std::string_view installer = bytes.substr(lf + 1);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(installer.data()), installer.size(), digest);
  if (hex_encode(digest) != manifest->sha256) {
    return std::unexpected(ApiError::validation(std::string(kChecksumMismatch)));
  }
  std::string name = installer_file_name(manifest->installer_name);
  if (name.empty()) return std::unexpected(ApiError::validation(std::string(kNoInstallerName)));

  std::filesystem::path folder = updates_folder(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ApiError::internal(io_error_text(ec)));
  std::filesystem::path target = folder / name;
  if (auto wec = storage::write_file_replacing(target, installer)) {
    return std::unexpected(ApiError::internal(io_error_text(wec)));
  }

  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    json::Object detail{{"version", json::Value(manifest->version)}};
    DV_TRY(storage::append_audit(g, actor.user_id, "update.prepare", std::nullopt, json::Value(std::move(detail))));
    DV_TRY(tx.commit());
  }
  return PreparedUpdate{std::move(*manifest), target.string()};
}

Result<std::filesystem::path> prepared_installer(const app::AppCore& app, std::string_view installer_path) {
  auto refuse = std::unexpected(ApiError::validation(std::string(kNotPreparedInstaller)));
  if (installer_path.find('\0') != std::string_view::npos) return refuse;
  std::error_code ec;
  auto folder = std::filesystem::canonical(updates_folder(app), ec);
  if (ec) return refuse;
  auto path = std::filesystem::canonical(std::filesystem::path(installer_path), ec);
  if (ec || !is_inside(path, folder)) return refuse;
  return path;
}

}  // namespace dv::updates
