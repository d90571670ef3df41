/*
 * Converts bytes to text and back in hex, base32, base64 and Z85. The encoders pick characters
 * from the alphabets below; the base32, base64 and Z85 decoders look characters up in reverse
 * tables built from those same alphabets at compile time, so the two directions cannot drift
 * apart. The decoders are strict: a wrong length, a character outside the alphabet or non-zero
 * spare bits give nullopt instead of a partial result. Empty input is valid and gives empty
 * output. No state is kept between calls.
 */
#include "dv/core/codec.h"

#include <array>

namespace dv {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kZ85[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// A table from character to digit value; -1 for characters outside the alphabet.
template <std::size_t N>
constexpr std::array<int, 256> reverse_table(const char (&alphabet)[N]) {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  // Stopping at i + 1 < N leaves out the literal's closing NUL, which would otherwise count as a
  // digit. The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  for (std::size_t i = 0; i + 1 < N; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return t;
}

constexpr auto kBase32Rev = reverse_table(kBase32);
constexpr auto kBase64Rev = reverse_table(kBase64);
constexpr auto kZ85Rev = reverse_table(kZ85);

// Takes either case, though hex_encode writes lower case. The -1 must be tested before two digits
// are joined into a byte, as hex_decode does.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (auto b : data) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0xF]);
  }
  return out;
}

std::optional<Bytes> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string base32_encode(std::span<const std::uint8_t> data, bool padding) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (auto b : data) {
    // Old bits may run off the top of the buffer: at most 4 wait from the byte before, so no more
    // than 12 are needed at once.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kBase32[(buffer >> (bits - 5)) & 0x1F]);
      bits -= 5;
    }
  }
  // The left-over bits become the high end of a last character, with zeros below: the single byte
  // 0xFF gives 11111 and 11100, written "74".
  if (bits > 0) out.push_back(kBase32[(buffer << (5 - bits)) & 0x1F]);
  if (padding) {
    while (out.size() % 8 != 0) out.push_back('=');
  }
  return out;
}

std::optional<Bytes> base32_decode(std::string_view text, bool padding) {
  if (padding) {
    if (text.size() % 8 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    // Only these pad lengths follow a whole number of bytes.
    if (pad != 0 && pad != 1 && pad != 3 && pad != 4 && pad != 6) return std::nullopt;
    text.remove_suffix(pad);
  }
  // Lengths that no byte count produces are refused.
  std::size_t rem = text.size() % 8;
  // Three characters carry 15 bits and six carry 30, yet two and five already hold the same one or
  // three whole bytes; a single character holds none.
  if (rem == 1 || rem == 3 || rem == 6) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = kBase32Rev[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  // "74" leaves two zero bits and decodes to 0xFF, while "75" leaves 01 and is refused, so two
  // texts cannot stand for the same bytes.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;  // non-zero spare bits
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t n = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out.push_back(kBase64[n >> 18 & 63]);
    out.push_back(kBase64[n >> 12 & 63]);
    out.push_back(kBase64[n >> 6 & 63]);
    out.push_back(kBase64[n & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest == 1) {
    std::uint32_t n = data[i] << 16;
    out.push_back(kBase64[n >> 18 & 63]);
    out.push_back(kBase64[n >> 12 & 63]);
    out += "==";
  } else if (rest == 2) {
    std::uint32_t n = data[i] << 16 | data[i + 1] << 8;
    out.push_back(kBase64[n >> 18 & 63]);
    out.push_back(kBase64[n >> 12 & 63]);
    out.push_back(kBase64[n >> 6 & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts only in the third and fourth place of the last group. Elsewhere '=' goes to
      // the table, which has no digit for it, and the text is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = kBase64Rev[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    // For "QQ==" both digits are 16, so n is 0x410000 and the one byte is 0x41. "QR==" gives
    // 0x411000, whose low 16 bits are not zero, and is refused below.
    std::uint32_t n = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    // Spare bits of the last group must be zero for a canonical encoding.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
  }
  return out;
}

std::optional<std::string> z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // The first byte is widened before the shift because 0x80 or more shifted by 24 does not fit a
    // signed int.
    std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 24 | data[i + 1] << 16 | data[i + 2] << 8 | data[i + 3];
    char group[5];
    // Division yields the lowest digit first, so the group is filled from its end: bytes 0, 0, 0,
    // 86 give "00011". Five digits are enough, as 85^5 exceeds 2^32.
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85[n % 85];
      n /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<Bytes> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold. The wider type keeps the
    // sum exact so that the range check after the loop can refuse such a group, "#####" for one.
    std::uint64_t n = 0;
    for (int k = 0; k < 5; ++k) {
      int v = kZ85Rev[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return std::nullopt;
      n = n * 85 + static_cast<std::uint64_t>(v);
    }
    if (n > 0xFFFFFFFFu) return std::nullopt;
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
  }
  return out;
}

}  // namespace dv
