#pragma once
// The key store where no Secret Service runs: one file per item, in
// <root>/<service>/<account>, where root is the user's configuration folder.
// Files are created 0600 in a 0700 folder, written to a temporary name
// beside the item and renamed into place, so an item is always whole.
#include <filesystem>

#include "dv/platform/keychain.h"

namespace dv::platform {

class FileKeychain final : public Keychain {
 public:
  // An empty root means no configuration folder is known: every operation
  // then fails with kStatusNotAvailable.
  explicit FileKeychain(std::filesystem::path root) : root_(std::move(root)) {}

  KeychainResult<SecureBytes> copy_matching(const ItemKey& key) override;
  KeychainResult<void> add(const ItemKey& key, std::span<const std::uint8_t> data) override;
  KeychainResult<void> update(const ItemKey& key, std::span<const std::uint8_t> data) override;
  std::string describe(const ItemKey& key) const override;

  // The item's file; kStatusParam for a service that is not one plain folder
  // name or an empty account.
  KeychainResult<std::filesystem::path> item_path(const ItemKey& key) const;

 private:
  KeychainResult<void> write(const ItemKey& key, std::span<const std::uint8_t> data, bool replace);

  std::filesystem::path root_;
};

}  // namespace dv::platform
