#pragma once
// Chooses the key store when the application state is built: the Secret
// Service when the session offers one, otherwise the file store in the
// user's configuration folder.
//
// The choice sticks. An installation whose key was made in one store must
// find it there at every later start, even when the session then offers
// the other one (a keyring that was not yet running at the first start, or
// one that is gone later): opening the other store would make a new key and
// lock the lab out of its data. So the first start records the store it
// chose beside the file store, as the item {service, "key-store"} holding
// "file" or "secret service", and later starts use the recorded one. A
// recorded Secret Service that cannot be reached gives a store whose every
// call fails with kStatusNotAvailable, never a new key elsewhere.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dv/platform/keychain.h"

namespace dv::platform {

struct KeychainOptions {
  // Items of the file store live in <file_store_root>/<service>/; empty when
  // no configuration folder is known.
  std::filesystem::path file_store_root;
  // How long the Secret Service may take to answer the probe.
  std::chrono::milliseconds probe_timeout{1000};
  // How long a recorded Secret Service may take to start.
  std::chrono::milliseconds start_timeout{10000};
  // The installation's item. When service is empty (or the file store root
  // is), nothing is recorded and each start probes afresh.
  std::string service;
  std::string account;
};

// The account of the item that records the chosen store.
inline constexpr std::string_view kKeyStoreChoiceAccount = "key-store";

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else the home folder's ".config" ($HOME, then the password
// database); none when no home folder is known.
std::optional<std::filesystem::path> user_config_home();

KeychainOptions default_keychain_options();

std::unique_ptr<Keychain> open_keychain(const KeychainOptions& options);
inline std::unique_ptr<Keychain> open_keychain() { return open_keychain(default_keychain_options()); }

}  // namespace dv::platform
