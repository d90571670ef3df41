#pragma once
// Failures of the cryptographic routines and the secret store.
#include <string>

namespace dv {

struct CryptoError {
  enum class Kind { KeyStore, Decrypt, BadSignature, BadKey, Hash, Io };
  Kind kind;
  std::string text;  // payload of KeyStore, Hash and Io

  static CryptoError key_store(std::string t) { return {Kind::KeyStore, std::move(t)}; }
  static CryptoError decrypt() { return {Kind::Decrypt, {}}; }
  static CryptoError bad_signature() { return {Kind::BadSignature, {}}; }
  static CryptoError bad_key() { return {Kind::BadKey, {}}; }
  static CryptoError hash(std::string t) { return {Kind::Hash, std::move(t)}; }
  static CryptoError io(std::string t) { return {Kind::Io, std::move(t)}; }

  bool operator==(const CryptoError&) const = default;
};

std::string display(const CryptoError& e);

struct ApiError;
ApiError crypto_error_to_api(const CryptoError& e);

}  // namespace dv
