#pragma once
// Reading an update package: a signed line naming the new version and the
// SHA-256 of the installer, a line feed, and the installer's bytes. Pure: no
// session, file or database; run_prepare_update writes what this accepts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dv/app/updates/signed_file.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/time.h"

namespace dv::updates {

inline constexpr std::string_view kUpdateMagic = "QMUPD1";
inline constexpr std::string_view kChecksumMismatch = "update file is damaged (checksum mismatch)";
inline constexpr std::string_view kNoInstallerName = "update has no installer name";

struct UpdateManifest {
  std::string version;
  Date release_date;
  std::string platform;
  std::string installer_name;
  std::string sha256;
  std::string notes;
};

constexpr auto declare_record(record::Of<UpdateManifest>) {
  using namespace record::fields;
  return record::table<UpdateManifest>(
      "UpdateManifest", text("version", &UpdateManifest::version),
      lab_date("release_date", &UpdateManifest::release_date), text("platform", &UpdateManifest::platform),
      text("installer_name", &UpdateManifest::installer_name), text("sha256", &UpdateManifest::sha256),
      text("notes", &UpdateManifest::notes));
}

// All six keys, each once and of its type; keys it does not know are
// ignored. None for anything else.
std::optional<UpdateManifest> parse_update_manifest(std::string_view json_text);

// The last "/"-separated component of the name; empty when there is none
// (an empty name, only separators, "." or "..").
std::string installer_file_name(std::string_view installer_name);

// A package whose signature, manifest, checksum and installer name passed.
struct UpdatePackage {
  UpdateManifest manifest;
  std::string file_name;       // installer_file_name of the manifest's name
  std::string_view installer;  // the bytes after the signed line
};

// Validation: "This is not a signed update package", "This update is not
// signed by a trusted key", kChecksumMismatch or kNoInstallerName. The
// installer view points into package.
Result<UpdatePackage> read_update_package(std::span<const std::uint8_t> package, std::span<const TrustedKey> keys);

}  // namespace dv::updates
