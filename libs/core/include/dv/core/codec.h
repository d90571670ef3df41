#pragma once
// Byte codecs: hex, Base32 (RFC 4648), strict padded Base64, Z85.
// Decoders answer nullopt for anything but a canonical encoding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

using Bytes = std::vector<std::uint8_t>;

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string hex_encode(std::span<const std::uint8_t> data);  // lower-case
std::optional<Bytes> hex_decode(std::string_view text);      // either case

std::string base32_encode(std::span<const std::uint8_t> data, bool padding);
std::optional<Bytes> base32_decode(std::string_view text, bool padding);

std::string base64_encode(std::span<const std::uint8_t> data);
std::optional<Bytes> base64_decode(std::string_view text);

// Z85 works on whole groups of four bytes (five characters).
std::optional<std::string> z85_encode(std::span<const std::uint8_t> data);
std::optional<Bytes> z85_decode(std::string_view text);

}  // namespace dv
