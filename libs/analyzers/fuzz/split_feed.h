#pragma once
// A decoder must answer the same whatever pieces the transport cuts its
// bytes into. The input's first byte picks the profile's options, the next
// eight seed the cuts; the rest is the link's bytes, fed whole to one decoder
// and in pieces to a second. Any difference in the joined replies, warnings
// or results aborts, so the fuzzer reports it as a crash.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "dv/analyzers/decoder.h"

namespace dv::analyzers::fuzzing {

inline void append(DecodeOutput& into, DecodeOutput&& out) {
  into.replies += out.replies;
  into.errors.insert(into.errors.end(), out.errors.begin(), out.errors.end());
  into.results.insert(into.results.end(), out.results.begin(), out.results.end());
}

// Piece lengths from 1 up to 64 bytes, now and then up to 4096.
inline std::size_t next_cut(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return 1 + ((z & 7) == 0 ? (z >> 8) % 4096 : (z >> 8) % 64);
}

inline int split_feed_check(const std::uint8_t* data, std::size_t size, const VendorProfile& profile) {
  if (size < 9) return 0;
  std::uint64_t state = 0;
  std::memcpy(&state, data + 1, 8);
  std::string_view bytes(reinterpret_cast<const char*>(data + 9), size - 9);

  const ManualClock clock(1'700'000'000'000);
  auto whole_decoder = decoder_for(profile, clock);
  DecodeOutput whole = whole_decoder->feed(bytes);

  auto piece_decoder = decoder_for(profile, clock);
  DecodeOutput pieces;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t n = std::min(next_cut(state), bytes.size() - at);
    append(pieces, piece_decoder->feed(bytes.substr(at, n)));
    at += n;
  }
  if (!(pieces == whole)) std::abort();
  return 0;
}

}  // namespace dv::analyzers::fuzzing
