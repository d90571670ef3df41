#pragma once
// Texts that carry the database key (the key literal and the statements that
// hold it) are wiped when they go out of scope.
#include <openssl/crypto.h>

#include <string>

#include "dv/core/codec.h"
#include "dv/storage/database.h"

namespace dv::storage {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string s) : s_(std::move(s)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { OPENSSL_cleanse(s_.data(), s_.size()); }

  std::string& str() { return s_; }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// "x'" + 64 lower-case hex digits + "'": SQLCipher takes it as a raw key.
inline void append_key_literal(std::string& out, DatabaseKey key) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "x'";
  for (std::uint8_t b : key) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  out += "'";
}

}  // namespace dv::storage
