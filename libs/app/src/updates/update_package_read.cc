/*
 * Splits an update package into its signed first line and the installer bytes after it, and checks
 * both. The signature covers the manifest, and the manifest holds the installer's SHA-256, so the
 * one signature vouches for the installer as well. The manifest is parsed only after its signature
 * has been verified.
 */
#include "dv/app/updates/update_package_read.h"

#include <openssl/sha.h>

#include <set>

#include "dv/core/codec.h"
#include "dv/core/json/reader.h"
#include "dv/core/unicode.h"

namespace dv::updates {
namespace {

ApiError malformed() { return signed_file_error(SignedFileRejection::Malformed); }

}  // namespace

// All six fields must be present once and be strings. Unknown keys are skipped, so a manifest may
// carry extra ones.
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
      // insert reports false for a name already seen, which refuses a repeated key.
      if (!seen.insert(name).second || !value.is_string()) return std::nullopt;
      *out = value.as_string();
    }
  }
  // Only known names enter the set, so 5 entries instead of 6 means that a field is missing.
  if (seen.size() != std::size(fields)) return std::nullopt;
  auto date = parse_sql_date(release_date);
  if (!date) return std::nullopt;
  m.release_date = *date;
  return m;
}

// Keeps what follows the last '/', after dropping trailing ones: "a/b/" gives "b". The names "/",
// "." and ".." give an empty string, which read_update_package refuses.
std::string installer_file_name(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  std::string_view last = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  if (last == "." || last == "..") return {};
  return std::string(last);
}

Result<UpdatePackage> read_update_package(std::span<const std::uint8_t> package, std::span<const TrustedKey> keys) {
  std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
  // Only the first LF separates the parts; the installer may contain more of them.
  auto lf = bytes.find('\n');
  if (lf == std::string_view::npos || !is_valid_utf8(bytes.substr(0, lf))) return std::unexpected(malformed());
  auto payload = verify_signed_file(kUpdateMagic, bytes.substr(0, lf), keys);
  if (!payload) return std::unexpected(signed_file_error(payload.error()));
  auto manifest = parse_update_manifest({reinterpret_cast<const char*>(payload->data()), payload->size()});
  if (!manifest) return std::unexpected(malformed());

  std::string_view installer = bytes.substr(lf + 1);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(installer.data()), installer.size(), digest);
  // A plain text comparison, so the manifest must write its digest in the same letter case as
  // hex_encode.
  if (hex_encode(digest) != manifest->sha256) {
    return std::unexpected(ApiError::validation(std::string(kChecksumMismatch)));
  }
  std::string name = installer_file_name(manifest->installer_name);
  if (name.empty()) return std::unexpected(ApiError::validation(std::string(kNoInstallerName)));
  return UpdatePackage{std::move(*manifest), std::move(name), installer};
}

}  // namespace dv::updates
