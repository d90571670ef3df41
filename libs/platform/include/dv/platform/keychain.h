#pragma once
// Our key store: generic-password items, each named by a service and an
// account, holding a few bytes of data. Three operations on one item at a
// time, answering with a status code: copy-matching (read the data), add
// (create; refused when the item exists) and update (replace the data of an
// existing item). The status numbers follow the usual keychain ones, so a
// caller tells "no such item" and "already there" apart from real failures.
//
// Back ends: the desktop's Secret Service (libsecret), a file per item in the
// user's configuration folder, and an in-memory fake for tests. open_keychain
// picks one when the application state is built.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/secure_bytes.h"

namespace dv::platform {

inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusItemNotFound = -25300;
inline constexpr std::int32_t kStatusDuplicateItem = -25299;
inline constexpr std::int32_t kStatusParam = -50;
inline constexpr std::int32_t kStatusIo = -36;
inline constexpr std::int32_t kStatusNotAvailable = -25291;

// The message for a status code; "error code {}" for a code we have none for.
std::string status_message(std::int32_t status);

struct KeychainError {
  std::int32_t status;
  // status_message(status), or the back end's own, more precise account of
  // the failure ("secret service: …", "file store: …").
  std::string text;

  static KeychainError of(std::int32_t status) { return {status, status_message(status)}; }
  bool operator==(const KeychainError&) const = default;
};

template <class T>
using KeychainResult = Result<T, KeychainError>;

// One generic-password item.
struct ItemKey {
  std::string_view service;
  std::string_view account;
};

class Keychain {
 public:
  Keychain() = default;
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;
  virtual ~Keychain() = default;

  // The item's data; kStatusItemNotFound when there is no such item.
  virtual KeychainResult<SecureBytes> copy_matching(const ItemKey& key) = 0;
  // Creates the item; kStatusDuplicateItem when it exists already.
  virtual KeychainResult<void> add(const ItemKey& key, std::span<const std::uint8_t> data) = 0;
  // Replaces the data of the existing item; kStatusItemNotFound when none.
  virtual KeychainResult<void> update(const ItemKey& key, std::span<const std::uint8_t> data) = 0;

  // Where the item lives, for the application log: "secret service", or
  // "file " and the item's path.
  virtual std::string describe(const ItemKey& key) const = 0;
};

}  // namespace dv::platform
