#include "dv/storage/secret_store.h"

#include <algorithm>
#include <exception>

#include "dv/core/app_identifier.h"
#include "dv/core/random.h"

namespace dv::storage {

using platform::kStatusDuplicateItem;
using platform::kStatusItemNotFound;

// Holds the mutex for one whole operation, keychain calls included. An
// operation that unwinds through here (an exception, never an error value)
// may have left the cache half-changed, so the store stays broken for the
// rest of the process.
class KeychainSecretStore::Operation {
 public:
  explicit Operation(KeychainSecretStore& store)
      : store_(store), lock_(store.mutex_), exceptions_(std::uncaught_exceptions()) {}
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  ~Operation() {
    if (std::uncaught_exceptions() > exceptions_) store_.broken_ = true;
  }

  // Refuses a broken store, then loads the cache when it is absent.
  Result<void, CryptoError> prepare() const {
    if (store_.broken_) return std::unexpected(CryptoError::key_store("keychain cache poisoned"));
    return store_.load_cache();
  }

 private:
  KeychainSecretStore& store_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

KeychainSecretStore::KeychainSecretStore(std::string service, std::unique_ptr<platform::Keychain> keychain)
    : service_(std::move(service)), keychain_(std::move(keychain)) {}

Result<void, CryptoError> KeychainSecretStore::load_cache() {
  if (cache_) return {};
  auto data = keychain_->copy_matching({service_, kSecretsAccount});
  if (!data) {
    if (data.error().status != kStatusItemNotFound) return std::unexpected(CryptoError::key_store(data.error().text));
    cache_.emplace();
    return {};
  }
  // `data` is a cleansing buffer: the item's bytes are zeroed however this ends.
  auto parsed = parse_secret_blob(*data);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  cache_ = std::move(*parsed);
  return {};
}

Result<void, CryptoError> KeychainSecretStore::write_item() {
  const platform::ItemKey key{service_, kSecretsAccount};
  const SecureBytes text = format_secret_blob(*cache_);
  auto written = keychain_->add(key, text);
  if (!written && written.error().status == kStatusDuplicateItem) written = keychain_->update(key, text);
  if (!written) return std::unexpected(CryptoError::key_store(written.error().text));
  return {};
}

Result<std::optional<SecureBytes>, CryptoError> KeychainSecretStore::read_legacy(std::string_view name) {
  auto data = keychain_->copy_matching({service_, name});
  if (!data) {
    if (data.error().status == kStatusItemNotFound) return std::nullopt;
    return std::unexpected(CryptoError::key_store(data.error().text));
  }
  return std::optional<SecureBytes>(std::move(*data));
}

Result<void, CryptoError> KeychainSecretStore::store_entry(std::string_view name, SecureBytes value) {
  std::optional<SecureBytes> former;
  auto it = cache_->find(name);
  if (it != cache_->end()) {
    former = std::exchange(it->second, std::move(value));
  } else {
    it = cache_->emplace(std::string(name), std::move(value)).first;
  }
  if (auto written = write_item(); !written) {
    if (former) {
      it->second = std::move(*former);
    } else {
      cache_->erase(it);
    }
    return written;
  }
  return {};
}

Result<SecureBytes, CryptoError> KeychainSecretStore::get_or_create_secret(std::string_view name) {
  Operation op(*this);
  DV_TRY(op.prepare());
  if (auto it = cache_->find(name); it != cache_->end()) {
    if (it->second.size() != kCreatedSecretSize) return std::unexpected(CryptoError::bad_key());
    return it->second;
  }
  SecureBytes value;
  if (auto legacy = DV_TRY(read_legacy(name))) {
    if (legacy->size() != kCreatedSecretSize) return std::unexpected(CryptoError::bad_key());
    value = std::move(*legacy);
  } else {
    value.resize(kCreatedSecretSize);
    fill_random(value.data(), value.size());
  }
  // A value whose write failed is taken back out of the cache: nothing may
  // encrypt with a key that the key store does not hold.
  DV_TRY(store_entry(name, value));
  return value;
}

Result<std::optional<SecureBytes>, CryptoError> KeychainSecretStore::get_secret(std::string_view name) {
  Operation op(*this);
  DV_TRY(op.prepare());
  if (auto it = cache_->find(name); it != cache_->end()) return std::optional<SecureBytes>(it->second);
  auto legacy = DV_TRY(read_legacy(name));
  if (!legacy) return std::nullopt;
  DV_TRY(store_entry(name, *legacy));
  return legacy;
}

Result<void, CryptoError> KeychainSecretStore::set_secret(std::string_view name, std::span<const std::uint8_t> value) {
  Operation op(*this);
  DV_TRY(op.prepare());
  if (auto it = cache_->find(name); it != cache_->end() && std::ranges::equal(it->second, value)) return {};
  return store_entry(name, secure_copy(value));
}

std::string KeychainSecretStore::key_store_line() const {
  return "key store: " + keychain_->describe({service_, kSecretsAccount});
}

std::unique_ptr<KeychainSecretStore> open_secret_store() {
  return open_secret_store(platform::default_keychain_options());
}

std::unique_ptr<KeychainSecretStore> open_secret_store(platform::KeychainOptions options) {
  // The store that holds the installation's item is recorded, so every
  // start looks for the key where the first one made it.
  if (options.service.empty()) {
    options.service = std::string(kAppIdentifier);
    options.account = std::string(kSecretsAccount);
  }
  return std::make_unique<KeychainSecretStore>(std::string(kAppIdentifier), platform::open_keychain(options));
}

}  // namespace dv::storage
