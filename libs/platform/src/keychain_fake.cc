/*
 * Keeps keychain items in memory and lets its user steer the results. Each of copy_matching, add
 * and update first goes through enter, which runs the hook, records the call and may return a
 * queued failure; only then does it lock again and touch the items. put and item reach the items
 * directly, so they are neither recorded nor made to fail. mutex_ guards the shared state.
 */
#include "dv/platform/keychain_fake.h"

#include <algorithm>

namespace dv::platform {

std::optional<KeychainError> FakeKeychain::enter(Op op, const ItemKey& key) {
  std::function<void(Op, const ItemKey&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  // Runs without the lock, so the hook can call back into this fake and affect the operation that
  // is starting: a put here makes the add that follows report a duplicate.
  if (hook) hook(op, key);
  std::lock_guard lock(mutex_);
  calls_.push_back({op, std::string(key.service), std::string(key.account)});
  // Each call of this kind uses up one status, oldest first. The call is already recorded, so
  // count includes failed ones.
  auto& queue = failures_[op];
  if (queue.empty()) return std::nullopt;
  auto status = queue.front();
  queue.pop_front();
  return KeychainError::of(status);
}

KeychainResult<SecureBytes> FakeKeychain::copy_matching(const ItemKey& key) {
  if (auto failure = enter(Op::CopyMatching, key)) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(key.service), std::string(key.account)});
  if (it == items_.end()) return std::unexpected(KeychainError::of(kStatusItemNotFound));
  return it->second;
}

KeychainResult<void> FakeKeychain::add(const ItemKey& key, std::span<const std::uint8_t> data) {
  if (auto failure = enter(Op::Add, key)) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing item as it was.
  auto [it, inserted] = items_.try_emplace({std::string(key.service), std::string(key.account)}, secure_copy(data));
  if (!inserted) return std::unexpected(KeychainError::of(kStatusDuplicateItem));
  return {};
}

KeychainResult<void> FakeKeychain::update(const ItemKey& key, std::span<const std::uint8_t> data) {
  if (auto failure = enter(Op::Update, key)) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(key.service), std::string(key.account)});
  if (it == items_.end()) return std::unexpected(KeychainError::of(kStatusItemNotFound));
  it->second = secure_copy(data);
  return {};
}

std::string FakeKeychain::describe(const ItemKey&) const { return "in-memory fake"; }

void FakeKeychain::put(const ItemKey& key, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  // Unlike add and update, this works whether or not the item exists.
  items_[{std::string(key.service), std::string(key.account)}] = secure_copy(data);
}

std::optional<SecureBytes> FakeKeychain::item(const ItemKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(key.service), std::string(key.account)});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void FakeKeychain::fail_next(Op op, std::int32_t status) {
  std::lock_guard lock(mutex_);
  failures_[op].push_back(status);
}

void FakeKeychain::set_hook(std::function<void(Op, const ItemKey&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<FakeKeychain::Call> FakeKeychain::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FakeKeychain::count(Op op) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count(calls_, op, &Call::op));
}

// Items, queued failures and the hook stay.
void FakeKeychain::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace dv::platform
