#pragma once
// A decoder must answer the same whatever pieces the transport cuts its
// bytes into, and whatever the store answers for the messages whose reply it
// holds. The input's first byte picks the profile's options, the next eight
// seed the cuts and the store's answers; the rest is the link's bytes, fed
// whole to one decoder and in pieces to a second. Each pending batch is
// confirmed or rejected (the same answer for the same batch in both runs);
// the piecewise run now and then feeds more pieces before answering, which
// the decoder must only queue. Any difference in the joined replies,
// warnings, results or the messages of pending batches aborts, so the fuzzer reports it as a crash; so does
// an answer with nothing pending that yields anything, a feed while a
// reply is held that answers anything, or a pending batch without its
// message (or a message without a pending batch).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "dv/analyzers/decoder.h"

namespace dv::analyzers::fuzzing {

// Results of confirmed and rejected batches are kept apart.
struct Joined {
  DecodeOutput out;
  std::vector<InstrumentResult> rejected;
  std::vector<ReceivedMessage> messages;  // of every pending batch, in order
  bool operator==(const Joined&) const = default;
};

inline std::uint64_t mix(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Piece lengths from 1 up to 64 bytes, now and then up to 4096.
inline std::size_t next_cut(std::uint64_t& state) {
  const std::uint64_t z = mix(state);
  return 1 + ((z & 7) == 0 ? (z >> 8) % 4096 : (z >> 8) % 64);
}

// The store's answer to the n-th pending batch: stored, mostly.
inline bool stored(std::uint64_t seed, std::size_t n) {
  std::uint64_t s = seed ^ (n * 0xD1B54A32D192ED03ull);
  return mix(s) % 4 != 0;
}

// Joins one output; its pending batch, if any, waits in into.out.pending.
inline void append(Joined& into, DecodeOutput&& out) {
  if (out.pending.empty() != out.pending_message.content.empty()) std::abort();
  into.out.replies += out.replies;
  into.out.errors.insert(into.out.errors.end(), out.errors.begin(), out.errors.end());
  into.out.results.insert(into.out.results.end(), out.results.begin(), out.results.end());
  into.out.pending = std::move(out.pending);
  into.out.pending_message = std::move(out.pending_message);
}

// Answers the pending batch, and every one its answer releases.
inline void settle(MessageDecoder& d, Joined& into, std::uint64_t seed, std::size_t& answered) {
  while (!into.out.pending.empty()) {
    std::vector<InstrumentResult> batch = std::move(into.out.pending);
    into.out.pending.clear();
    into.messages.push_back(std::move(into.out.pending_message));
    into.out.pending_message = {};
    const bool ok = stored(seed, answered++);
    auto& to = ok ? into.out.results : into.rejected;
    to.insert(to.end(), batch.begin(), batch.end());
    append(into, ok ? d.confirm() : d.reject());
  }
  // Nothing is held now: answering again yields nothing.
  if (!(d.confirm() == DecodeOutput{}) || !(d.reject() == DecodeOutput{})) std::abort();
}

inline int split_feed_check(const std::uint8_t* data, std::size_t size, const VendorProfile& profile) {
  if (size < 9) return 0;
  std::uint64_t seed = 0;
  std::memcpy(&seed, data + 1, 8);
  std::uint64_t state = seed;
  std::string_view bytes(reinterpret_cast<const char*>(data + 9), size - 9);

  const ManualClock clock(1'700'000'000'000);
  auto whole_decoder = decoder_for(profile, clock);
  Joined whole;
  std::size_t whole_answers = 0;
  append(whole, whole_decoder->feed(bytes));
  settle(*whole_decoder, whole, seed, whole_answers);

  auto piece_decoder = decoder_for(profile, clock);
  Joined pieces;
  std::size_t piece_answers = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t n = std::min(next_cut(state), bytes.size() - at);
    if (!pieces.out.pending.empty()) {
      // A reply is held: the piece is queued, and nothing comes of it yet.
      if (!(piece_decoder->feed(bytes.substr(at, n)) == DecodeOutput{})) std::abort();
    } else {
      append(pieces, piece_decoder->feed(bytes.substr(at, n)));
    }
    at += n;
    if (mix(state) % 3 != 0) settle(*piece_decoder, pieces, seed, piece_answers);
  }
  settle(*piece_decoder, pieces, seed, piece_answers);
  if (!(pieces == whole)) std::abort();
  return 0;
}

}  // namespace dv::analyzers::fuzzing
