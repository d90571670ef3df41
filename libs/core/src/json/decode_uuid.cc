/*
 * Decodes a UUID from a JSON string and, when parsing fails, scans the text again to say why. The
 * checks go from a bad character to a bad length to bad grouping, and the first that applies
 * becomes the message.
 */
#include "dv/core/json/decode_uuid.h"

#include <string>

namespace dv::json {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Why a text is no UUID, for the reader's message.
std::string parse_failure(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  std::string_view body = text;
  // Keeps reported positions relative to the whole text: in `{12g4}` the g has index 2 in body,
  // and the offset of 1 makes it position 4.
  std::size_t offset = 0;
  if (body.substr(0, kUrn.size()) == kUrn) {
    body.remove_prefix(kUrn.size());
    offset = kUrn.size();
  } else if (!body.empty() && body.front() == '{') {
    body.remove_prefix(1);
    offset = 1;
    if (!body.empty() && body.back() == '}') body.remove_suffix(1);
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (!is_hex(body[i]) && body[i] != '-') {
      return "invalid character: expected [0-9a-fA-F-], found `" + std::string(1, body[i]) + "` at " +
             std::to_string(offset + i + 1);
    }
  }
  if (body.size() != 32 && body.size() != 36) {
    return "invalid length: expected 32 hex digits or 36 characters with hyphens, found " + std::to_string(body.size());
  }
  // Only hex digits and hyphens in an accepted length get this far, which leaves their grouping to
  // blame.
  return "invalid group format: expected groups of 8-4-4-4-12 hex digits";
}

}  // namespace

Status Decode<Uuid>::read(const Value& v, Uuid& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "UUID"));
  auto parsed = Uuid::parse(v.as_string());
  if (!parsed) return std::unexpected(error_at(v, "UUID parsing failed: " + parse_failure(v.as_string())));
  out = *parsed;
  return {};
}

}  // namespace dv::json
