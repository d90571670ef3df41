#pragma once
// The installation's secrets (short byte strings, chief among them the
// database key) kept together in one key-store item as the text of
// secret_blob.h. The item is read once per process into a cache behind a
// mutex and written back whole whenever a secret is added or changed.
// Secrets that an earlier layout kept in one item per secret (the secret's
// name as the account) are still found, and folded into the one item the
// first time they are asked for; those items are never changed.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dv/core/crypto_error.h"
#include "dv/core/result.h"
#include "dv/core/secure_bytes.h"
#include "dv/platform/keychain.h"
#include "dv/platform/keychain_open.h"
#include "dv/storage/secret_blob.h"

namespace dv::storage {

// The account of the one item that holds every secret.
inline constexpr std::string_view kSecretsAccount = "teskora-secrets-v1";
// The name of the 32-byte database key.
inline constexpr std::string_view kDatabaseKeySecret = "ej-nli-p8";
inline constexpr std::size_t kCreatedSecretSize = 32;

class SecretStore {
 public:
  SecretStore() = default;
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;
  virtual ~SecretStore() = default;

  // The 32-byte secret; a name not known yet gets 32 new random bytes, which
  // are stored before they are returned. BadKey when the stored value is
  // not 32 bytes long.
  virtual Result<SecureBytes, CryptoError> get_or_create_secret(std::string_view name) = 0;
  // The value, of any length; nullopt when no item holds the name.
  virtual Result<std::optional<SecureBytes>, CryptoError> get_secret(std::string_view name) = 0;
  // Stores the value, replacing a former one; an unchanged value writes nothing.
  virtual Result<void, CryptoError> set_secret(std::string_view name, std::span<const std::uint8_t> value) = 0;

  // Where the secrets live, for the application log at every start:
  // "key store: " and the place.
  virtual std::string key_store_line() const = 0;
};

class KeychainSecretStore final : public SecretStore {
 public:
  // `service` is the application identifier, the service of every item.
  KeychainSecretStore(std::string service, std::unique_ptr<platform::Keychain> keychain);

  Result<SecureBytes, CryptoError> get_or_create_secret(std::string_view name) override;
  Result<std::optional<SecureBytes>, CryptoError> get_secret(std::string_view name) override;
  Result<void, CryptoError> set_secret(std::string_view name, std::span<const std::uint8_t> value) override;

  // "key store: secret service" or "key store: file " and the item's path.
  std::string key_store_line() const override;

 private:
  class Operation;

  Result<void, CryptoError> load_cache();
  Result<void, CryptoError> write_item();
  // The legacy item for the name: its data, nullopt when there is none.
  Result<std::optional<SecureBytes>, CryptoError> read_legacy(std::string_view name);
  // Puts the value into the cache and writes the item; a failed write puts
  // the cache back as it was, so it never holds a value the store lacks.
  Result<void, CryptoError> store_entry(std::string_view name, SecureBytes value);

  const std::string service_;
  const std::unique_ptr<platform::Keychain> keychain_;
  std::mutex mutex_;
  bool broken_ = false;              // guarded by mutex_
  std::optional<SecretMap> cache_;   // guarded by mutex_; absent until loaded
};

// The store over the key store that the session offers (Secret Service, or
// else the file in the user's configuration folder), for the application
// identifier. Called once when the application state is built.
std::unique_ptr<KeychainSecretStore> open_secret_store();
// The same with the file store's folder and the probe's timeout given.
std::unique_ptr<KeychainSecretStore> open_secret_store(platform::KeychainOptions options);

}  // namespace dv::storage
