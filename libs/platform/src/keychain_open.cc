#include "dv/platform/keychain_open.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "dv/platform/keychain_file.h"
#include "dv/platform/keychain_secret_service.h"

namespace dv::platform {
namespace {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_config_home() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  if (auto home = home_folder()) return *home / ".config";
  return std::nullopt;
}

KeychainOptions default_keychain_options() {
  KeychainOptions options;
  options.file_store_root = user_config_home().value_or(std::filesystem::path());
  return options;
}

std::unique_ptr<Keychain> open_keychain(const KeychainOptions& options) {
  if (secret_service_available(options.probe_timeout)) return make_secret_service_keychain();
  return std::make_unique<FileKeychain>(options.file_store_root);
}

}  // namespace dv::platform
