/*
 * Writes key bytes as base32 text in dash-separated groups of four; the last group may be shorter,
 * without a trailing dash.
 */
#include "dv/app/backup/recovery_key.h"

#include "dv/core/codec.h"

namespace dv::backup {

std::string format_recovery_key(std::span<const std::uint8_t, kRecoveryKeyBytes> bytes) {
  const std::string text = base32_encode(bytes, false);
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    if (i != 0) out += '-';
    out.append(text, i, 4);
  }
  return out;
}

}  // namespace dv::backup
