/*
 * Puts a generated lab's database key into the file key store under config_home(), reads it back,
 * and copies a finished lab to another root. Writing and reading build the same store over the
 * same folder, so the one finds what the other left. Copying works on the files alone and takes
 * the key store along with the data, so the copy opens with its own stored key.
 */
#include "data_folder.h"

#include <algorithm>
#include <fstream>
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
  // A record left by an earlier call makes add fail as a duplicate, and update then overwrites it.
  // Other errors skip this and are returned below, before the key is stored.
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
  // A missing secret and one of the wrong length both give bad_key. The size check also keeps the
  // copy below within the 32 bytes of key.
  if (!value || value->size() != 32) return std::unexpected(CryptoError::bad_key());
  std::array<std::uint8_t, 32> key{};
  std::copy(value->begin(), value->end(), key.begin());
  return key;
}

bool copy_lab(const DataFolder& from, const DataFolder& to, std::string& why, bool with_plain) {
  namespace fs = std::filesystem;
  if (!fs::exists(from.db_file()) || !fs::exists(from.plain_db())) {
    why = from.root.string() + " holds no generated lab with its plain.db";
    return false;
  }
  std::error_code e;
  fs::create_directories(to.root, e);
  // Each step runs only while e is clear, so the first failure stops the rest and its message is
  // the one reported.
  if (!e) fs::copy(from.data_home(), to.data_home(), fs::copy_options::recursive, e);
  if (!e) fs::copy(from.config_home(), to.config_home(), fs::copy_options::recursive, e);
  if (!e && with_plain) fs::copy_file(from.plain_db(), to.plain_db(), e);
  if (e) {
    why = "copying " + from.root.string() + " to " + to.root.string() + ": " + e.message();
    return false;
  }
  std::ofstream(to.root / "COPIED") << "complete\n";
  return true;
}

bool is_whole_copy(const DataFolder& folder) { return std::filesystem::exists(folder.root / "COPIED"); }

}  // namespace dv::datagen
