#pragma once
// Buffers for secrets: every block the allocator hands back is overwritten
// with zeros before it is freed, its spare capacity included, and so is
// every block a growing vector leaves behind. A vector has no small-buffer
// storage inside the object, so no copy escapes the allocator.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

namespace dv {

template <class T>
struct CleansingAllocator {
  using value_type = T;

  CleansingAllocator() noexcept = default;
  template <class U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }

  template <class U>
  bool operator==(const CleansingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecureBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;

inline SecureBytes secure_copy(std::span<const std::uint8_t> data) { return SecureBytes(data.begin(), data.end()); }

}  // namespace dv
