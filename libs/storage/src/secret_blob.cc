#include "dv/storage/secret_blob.h"

#include <optional>
#include <string_view>

namespace dv::storage {
namespace {

bool continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The bytes a character starting with `lead` takes; 0 for a byte that
// cannot start one.
int sequence_width(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range is narrower after some lead bytes: it rules out
// overlong forms, UTF-16 surrogates and code points above U+10FFFF.
bool valid_second(std::uint8_t lead, std::uint8_t b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return continuation(b);
  }
}

int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes straight into a cleansing buffer, so a value read from the item
// never sits in an ordinary one.
std::optional<SecureBytes> decode_hex(std::span<const std::uint8_t> text) {
  if (text.size() % 2 != 0) return std::nullopt;
  SecureBytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

std::string utf8_error_text(std::span<const std::uint8_t> data) {
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t start = i;
    const std::uint8_t lead = data[i];
    const int width = sequence_width(lead);
    auto invalid = [&](int n) {
      return "invalid utf-8 sequence of " + std::to_string(n) + " bytes from index " + std::to_string(start);
    };
    auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(start); };
    if (width == 0) return invalid(1);
    for (int k = 1; k < width; ++k) {
      if (start + k >= data.size()) return incomplete();
      std::uint8_t b = data[start + k];
      if (!(k == 1 ? valid_second(lead, b) : continuation(b))) return invalid(k);
    }
    i = start + static_cast<std::size_t>(width);
  }
  return {};
}

Result<SecretMap, CryptoError> parse_secret_blob(std::span<const std::uint8_t> data) {
  if (auto bad = utf8_error_text(data); !bad.empty()) return std::unexpected(CryptoError::key_store(std::move(bad)));
  SecretMap secrets;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = pos;
    while (end < data.size() && data[end] != '\n') ++end;
    auto line = data.subspan(pos, end - pos);
    // A CR belongs to the line end only when a LF follows it.
    if (end < data.size() && !line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
    pos = end + 1;
    if (line.empty()) continue;

    std::size_t eq = 0;
    while (eq < line.size() && line[eq] != '=') ++eq;
    if (eq == line.size()) return std::unexpected(CryptoError::bad_key());
    auto value = decode_hex(line.subspan(eq + 1));
    if (!value) return std::unexpected(CryptoError::bad_key());
    secrets.insert_or_assign(std::string(reinterpret_cast<const char*>(line.data()), eq), std::move(*value));
  }
  return secrets;
}

SecureBytes format_secret_blob(const SecretMap& secrets) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t size = 0;
  for (const auto& [name, value] : secrets) size += name.size() + 1 + 2 * value.size() + 1;
  SecureBytes text;
  text.reserve(size);  // one block, so no half-written copy is left behind unzeroed
  for (const auto& [name, value] : secrets) {
    text.insert(text.end(), name.begin(), name.end());
    text.push_back('=');
    for (auto b : value) {
      text.push_back(static_cast<std::uint8_t>(kDigits[b >> 4]));
      text.push_back(static_cast<std::uint8_t>(kDigits[b & 0xF]));
    }
    text.push_back('\n');
  }
  return text;
}

}  // namespace dv::storage
