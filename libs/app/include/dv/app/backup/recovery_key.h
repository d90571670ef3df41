#pragma once
// The recovery key: 15 random bytes in Base32, shown once as six groups of
// four characters, e.g. "ABCD-EFGH-IJKL-MNOP-QRST-UVWX".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dv::backup {

inline constexpr std::size_t kRecoveryKeyBytes = 15;

// RFC 4648 Base32 of the bytes (24 characters, never padded), cut into groups
// of four joined by "-".
std::string format_recovery_key(std::span<const std::uint8_t, kRecoveryKeyBytes> bytes);

}  // namespace dv::backup
