#include "data_folder.h"

#include <algorithm>
#include <memory>

#include "dv/core/app_identifier.h"
#include "dv/core/codec.h"
#include "dv/platform/keychain_file.h"
#include "dv/platform/keychain_open.h"
#include "dv/storage/secret_store.h"

namespace dv::datagen {
namespace {

storage::KeychainSecretStore file_store(const DataFolder& folder) {
  return storage::KeychainSecretStore(std::string(kAppIdentifier),
                                      std::make_unique<platform::FileKeychain>(folder.config_home()));
}

}  // namespace

std::filesystem::path DataFolder::data_dir() const { return data_home() / std::string(kAppIdentifier); }

Result<void, CryptoError> write_program_key(const DataFolder& folder, std::span<const std::uint8_t, 32> key) {
  // Without the record a first start would probe for the Secret Service and
  // could choose it over the file that holds the key.
  platform::FileKeychain choice(folder.config_home());
  const platform::ItemKey record{kAppIdentifier, platform::kKeyStoreChoiceAccount};
  auto recorded = choice.add(record, as_bytes("file"));
  if (!recorded && recorded.error().status == platform::kStatusDuplicateItem) {
    recorded = choice.update(record, as_bytes("file"));
  }
  if (!recorded) return std::unexpected(CryptoError::key_store(recorded.error().text));
  auto store = file_store(folder);
  return store.set_secret(storage::kDatabaseKeySecret, key);
}

Result<std::array<std::uint8_t, 32>, CryptoError> read_program_key(const DataFolder& folder) {
  auto store = file_store(folder);
  auto value = DV_TRY(store.get_secret(storage::kDatabaseKeySecret));
  if (!value || value->size() != 32) return std::unexpected(CryptoError::bad_key());
  std::array<std::uint8_t, 32> key{};
  std::copy(value->begin(), value->end(), key.begin());
  return key;
}

}  // namespace dv::datagen
