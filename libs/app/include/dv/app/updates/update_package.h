#pragma once
// Update packages: a signed line naming the new version and the SHA-256 of
// the installer, a line feed, and the installer's bytes. prepare_update
// checks the signature and the checksum and writes the installer into the
// "updates" folder of the data folder, from where run_installer may open it.
// The layout is written down in docs/export-and-update-formats.md.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/updates/signed_file.h"
#include "dv/app/updates/update_package_read.h"
#include "dv/core/codec.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/time.h"

namespace dv::updates {

// The largest package read: far above any installer, and a bound on what a
// wrong pick (a disk image, a video) can make the program hold in memory.
inline constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;
inline constexpr std::string_view kPackageTooLarge = "This file is too large for an update package (max 1 GB)";
inline constexpr std::string_view kNotPreparedInstaller = "Installer must come from a verified update package";

struct PreparedUpdate {
  UpdateManifest manifest;
  std::string installer_path;
};
// [manifest object, installer path]
using PreparedUpdateJson = record::codec::Pair<record::codec::Record<UpdateManifest>, record::codec::Text>;
void write_json(json::Writer& w, const PreparedUpdate& p);

// The data folder's "updates" folder.
std::filesystem::path updates_folder(const app::AppCore& app);

// The prepare_update command's body, behind settings_manage in its row: reads
// the package (a regular file of at most 1 GiB), then prepare_update_package.
Result<PreparedUpdate> prepare_update(app::AppCore& app, std::span<const TrustedKey> keys, const auth::Actor& actor,
                                      std::string_view path);

// The signature, the manifest, the checksum, the name; the installer written
// under a temporary name and renamed into place, so a partly written
// installer never lies under its name to be opened; the "update.prepare"
// audit entry.
Result<PreparedUpdate> prepare_update_package(app::AppCore& app, std::span<const TrustedKey> keys,
                                              const auth::Actor& actor, std::span<const std::uint8_t> package);

// The same two for a caller that holds a token: settings_manage first, so
// that whoever may not install updates never has the program read, or tell
// apart, the files of this computer.
Result<PreparedUpdate> prepare_update_file(app::AppCore& app, std::span<const TrustedKey> keys,
                                           std::string_view token, std::string_view path);
Result<PreparedUpdate> run_prepare_update(app::AppCore& app, std::span<const TrustedKey> keys,
                                          std::string_view token, std::span<const std::uint8_t> package);

// The installer path made canonical, when it names an existing file inside
// the updates folder; else Validation "Installer must come from a verified
// update package".
Result<std::filesystem::path> prepared_installer(const app::AppCore& app, std::string_view installer_path);

}  // namespace dv::updates

namespace dv::record {
template <>
struct Ts<updates::PreparedUpdate> {
  static std::string type(TsSink& s) { return updates::PreparedUpdateJson::ts(s); }
};
}  // namespace dv::record
