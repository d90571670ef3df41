#pragma once
// Chooses the key store when the application state is built: the Secret
// Service when the session offers one, otherwise the file store in the
// user's configuration folder.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "dv/platform/keychain.h"

namespace dv::platform {

struct KeychainOptions {
  // Items of the file store live in <file_store_root>/<service>/; empty when
  // no configuration folder is known.
  std::filesystem::path file_store_root;
  // How long the Secret Service may take to answer the probe.
  std::chrono::milliseconds probe_timeout{1000};
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else the home folder's ".config" ($HOME, then the password
// database); none when no home folder is known.
std::optional<std::filesystem::path> user_config_home();

KeychainOptions default_keychain_options();

std::unique_ptr<Keychain> open_keychain(const KeychainOptions& options);
inline std::unique_ptr<Keychain> open_keychain() { return open_keychain(default_keychain_options()); }

}  // namespace dv::platform
