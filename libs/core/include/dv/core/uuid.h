#pragma once
// Identifiers are version-7 UUIDs written lower-case with hyphens.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // "0190a5b2-…" lower-case, hyphenated.
  std::string to_string() const;
  // Accepts the hyphenated form, 32 hex digits, the hyphenated form in braces
  // and behind "urn:uuid:", hex digits of either case.
  static std::optional<Uuid> parse(std::string_view text);

  auto operator<=>(const Uuid&) const = default;
};

// A new version-7 UUID. Within the process each is greater than the one
// before, even within one millisecond, so rows sort in creation order.
Uuid new_uuid_v7();
// The same, stamped from a given time (tests).
Uuid new_uuid_v7_at(std::int64_t unix_ms);

}  // namespace dv
