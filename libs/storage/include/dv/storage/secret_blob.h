#pragma once
// The text of the key store's one item: a line per secret, the name, "=" and
// the value in lower-case hex, ordered by the names' bytes, each line ended
// by a line feed. Reading also takes CR LF line ends, empty lines and
// upper-case digits; a name given twice keeps its last value.
#include <map>
#include <span>
#include <string>

#include "dv/core/crypto_error.h"
#include "dv/core/result.h"
#include "dv/core/secure_bytes.h"

namespace dv::storage {

// std::string compares as unsigned bytes, so the map runs in the item's order;
// std::less<> lets it be searched with a string_view.
using SecretMap = std::map<std::string, SecureBytes, std::less<>>;

// KeyStore with the UTF-8 error's text for data that is not UTF-8; BadKey for
// a line without "=" or a value that is not even-length hex.
Result<SecretMap, CryptoError> parse_secret_blob(std::span<const std::uint8_t> data);

SecureBytes format_secret_blob(const SecretMap& secrets);

// Why `data` is not UTF-8, in the words the key store reports:
// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}"; empty when it is UTF-8.
std::string utf8_error_text(std::span<const std::uint8_t> data);

}  // namespace dv::storage
