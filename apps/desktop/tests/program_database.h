#pragma once
// The database of a built program that ran under `root` (see Program), opened
// as the program opens it: keyed with the key from its file store. The
// program must be stopped.
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "dv/desktop/app_info.h"
#include "dv/platform/keychain_file.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/secret_store.h"

namespace dv::desktop::testing {

inline storage::Database open_program_database(const std::filesystem::path& root) {
  storage::KeychainSecretStore secrets(std::string(kAppIdentifier),
                                       std::make_unique<platform::FileKeychain>(root / "config"));
  auto key = secrets.get_or_create_secret(storage::kDatabaseKeySecret).value();
  std::array<std::uint8_t, 32> k{};
  std::copy(key.begin(), key.end(), k.begin());
  return storage::Database(
      storage::open_database(root / "data" / std::string(kAppIdentifier) / "corvane.db", k).value());
}

}  // namespace dv::desktop::testing
