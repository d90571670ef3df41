#pragma once
// An in-memory key store for tests, with fault injection: scripted failure
// statuses per operation, a hook that runs before every operation (to block
// or throw), and a record of every call.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "dv/platform/keychain.h"

namespace dv::platform {

class FakeKeychain final : public Keychain {
 public:
  enum class Op { CopyMatching, Add, Update };
  struct Call {
    Op op;
    std::string service;
    std::string account;
  };

  KeychainResult<SecureBytes> copy_matching(const ItemKey& key) override;
  KeychainResult<void> add(const ItemKey& key, std::span<const std::uint8_t> data) override;
  KeychainResult<void> update(const ItemKey& key, std::span<const std::uint8_t> data) override;
  std::string describe(const ItemKey& key) const override;

  // The stored items, set and read directly.
  void put(const ItemKey& key, std::span<const std::uint8_t> data);
  std::optional<SecureBytes> item(const ItemKey& key) const;

  // The next call of `op` answers `status` (with its message) and changes
  // nothing; several queue up in order.
  void fail_next(Op op, std::int32_t status);
  // Runs before every operation, outside the fake's own lock.
  void set_hook(std::function<void(Op, const ItemKey&)> hook);

  std::vector<Call> calls() const;
  std::size_t count(Op op) const;
  void clear_calls();

 private:
  using Key = std::pair<std::string, std::string>;
  // Runs the hook, records the call and answers a scripted failure if any.
  std::optional<KeychainError> enter(Op op, const ItemKey& key);

  mutable std::mutex mutex_;
  std::map<Key, SecureBytes> items_;
  std::map<Op, std::deque<std::int32_t>> failures_;
  std::vector<Call> calls_;
  std::function<void(Op, const ItemKey&)> hook_;
};

}  // namespace dv::platform
