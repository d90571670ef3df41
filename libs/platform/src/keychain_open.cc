#include "dv/platform/keychain_open.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "dv/core/codec.h"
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

namespace {

constexpr std::string_view kChoiceFile = "file";
constexpr std::string_view kChoiceSecretService = "secret service";

// Stands for a store that cannot be used at this start: every call fails
// with the same error, so nothing is created anywhere else.
class UnavailableKeychain final : public Keychain {
 public:
  UnavailableKeychain(KeychainError error, std::string description)
      : error_(std::move(error)), description_(std::move(description)) {}

  KeychainResult<SecureBytes> copy_matching(const ItemKey&) override { return std::unexpected(error_); }
  KeychainResult<void> add(const ItemKey&, std::span<const std::uint8_t>) override { return std::unexpected(error_); }
  KeychainResult<void> update(const ItemKey&, std::span<const std::uint8_t>) override {
    return std::unexpected(error_);
  }
  std::string describe(const ItemKey&) const override { return description_; }

 private:
  KeychainError error_;
  std::string description_;
};

std::unique_ptr<Keychain> unavailable(std::string text, std::string description) {
  return std::make_unique<UnavailableKeychain>(KeychainError{kStatusNotAvailable, std::move(text)},
                                               std::move(description));
}

std::unique_ptr<Keychain> probe_and_choose(const KeychainOptions& options) {
  if (secret_service_available(options.probe_timeout)) return make_secret_service_keychain();
  return std::make_unique<FileKeychain>(options.file_store_root);
}

// The store recorded at an earlier start.
std::unique_ptr<Keychain> open_recorded(const KeychainOptions& options, std::unique_ptr<FileKeychain> file,
                                        std::string_view choice) {
  if (choice == kChoiceFile) return file;
  if (choice == kChoiceSecretService) {
    if (secret_service_available(options.start_timeout, ProbeMode::StartIfActivatable)) {
      return make_secret_service_keychain();
    }
    return unavailable(
        "secret service: this installation keeps its key in the desktop's Secret Service, which is not running",
        "secret service (not running)");
  }
  const auto record = options.file_store_root / options.service / kKeyStoreChoiceAccount;
  return unavailable("file store: " + record.string() + " names an unknown key store", "unknown key store");
}

}  // namespace

std::unique_ptr<Keychain> open_keychain(const KeychainOptions& options) {
  if (options.file_store_root.empty() || options.service.empty()) return probe_and_choose(options);

  auto file = std::make_unique<FileKeychain>(options.file_store_root);
  const ItemKey choice_key{options.service, kKeyStoreChoiceAccount};
  auto recorded = file->copy_matching(choice_key);
  if (recorded) {
    const std::string_view choice(reinterpret_cast<const char*>(recorded->data()), recorded->size());
    return open_recorded(options, std::move(file), choice);
  }
  if (recorded.error().status != kStatusItemNotFound) {
    // The record exists but cannot be read: guessing could pick the wrong store.
    return unavailable(recorded.error().text, "unreadable key store record");
  }

  // The first start: an item already in the file store (kept there before
  // choices were recorded) keeps the file store; otherwise probe.
  const bool secret_service =
      !file->copy_matching({options.service, options.account}) && secret_service_available(options.probe_timeout);
  // A record that cannot be written leaves this start's choice standing; the
  // next start chooses again.
  (void)file->add(choice_key, as_bytes(secret_service ? kChoiceSecretService : kChoiceFile));
  if (secret_service) return make_secret_service_keychain();
  return file;
}

}  // namespace dv::platform
