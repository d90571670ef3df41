/*
 * Turns UUIDs into text and back, and makes new version 7 ids that sort by the time they were
 * made. Parsing picks a form by the length of the input, strips any wrapper and ends in one reader
 * of 32 hex digits. A new id joins 48 bits of milliseconds, a 42-bit counter and 32 random bits.
 * Time and counter are shared by the threads of the process under a mutex, so ids rise in the
 * order the lock is taken; random bytes come from a block each thread keeps for itself.
 */
#include "dv/core/uuid.h"

#include <array>
#include <cstring>
#include <mutex>

#include "dv/core/random.h"
#include "dv/core/time.h"

namespace dv {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> parse_plain(std::string_view hex32) {
  if (hex32.size() != 32) return std::nullopt;
  Uuid u;
  for (std::size_t i = 0; i < 16; ++i) {
    int hi = hex_value(hex32[2 * i]), lo = hex_value(hex32[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Both digits are checked first, as a -1 must not reach the shift. For "aF" they are 10 and
    // 15, which gives 0xAF.
    u.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return u;
}

std::optional<Uuid> parse_hyphenated(std::string_view t) {
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
  char plain[32];
  std::size_t n = 0;
  for (char c : t) {
    if (c == '-') continue;
    if (n == sizeof plain) return std::nullopt;
    plain[n++] = c;
  }
  // Four hyphens are known to be in place; one more anywhere else leaves fewer than 32 digits and
  // is refused here.
  if (n != sizeof plain) return std::nullopt;
  return parse_plain(std::string_view(plain, n));
}

// The 42-bit counter of RFC 9562 method 1: 12 bits in rand_a and the top 30
// bits of rand_b, seeded at random each new millisecond with headroom left.
struct V7State {
  std::mutex mu;
  std::int64_t last_ms = -1;
  std::uint64_t counter = 0;
};

V7State& v7_state() {
  static V7State s;
  return s;
}

// A busy hour makes ids by the thousand (a booking writes one per result
// row): the secure source is asked for a block at a time, not 16 bytes per
// id. Each thread keeps its own block; the program never forks.
class RandomBlock {
 public:
  void take(std::uint8_t* out, std::size_t n) {
    // A request that does not fit drops the rest of the block and refills it, so n must not exceed
    // 1024. At 16 bytes an id, one fill serves 64 ids.
    if (used_ + n > bytes_.size()) {
      fill_random(bytes_.data(), bytes_.size());
      used_ = 0;
    }
    std::memcpy(out, bytes_.data() + used_, n);
    std::memset(bytes_.data() + used_, 0, n);  // handed out once
    used_ += n;
  }

 private:
  std::array<std::uint8_t, 1024> bytes_{};
  // Starting as fully used makes the first take fill the block.
  std::size_t used_ = 1024;
};

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;

}  // namespace

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  if (text.size() == 32) return parse_plain(text);
  if (text.size() == 36) return parse_hyphenated(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return parse_hyphenated(text.substr(1, 36));
  if (text.size() == 45 && text.substr(0, kUrn.size()) == kUrn) return parse_hyphenated(text.substr(kUrn.size()));
  return std::nullopt;
}

Uuid new_uuid_v7_at(std::int64_t unix_ms) {
  thread_local RandomBlock block;
  std::array<std::uint8_t, 16> rnd{};
  block.take(rnd.data(), rnd.size());
  std::int64_t ms;
  std::uint64_t counter;
  {
    auto& s = v7_state();
    std::lock_guard lock(s.mu);
    // A clock that stands still or steps back goes on to the counter and keeps last_ms, so a later
    // id does not sort before an earlier one.
    if (unix_ms > s.last_ms) {
      s.last_ms = unix_ms;
      std::uint64_t seed = 0;
      for (int i = 0; i < 6; ++i) seed = seed << 8 | rnd[10 + i];
      // Six bytes give 48 bits and the mask keeps 41: the counter's top bit starts clear, which
      // leaves at least 2^41 steps.
      s.counter = seed & (kCounterMax >> 1);
    } else if (s.counter < kCounterMax) {
      ++s.counter;
    } else {
      // Counter spent: borrow the next millisecond.
      ++s.last_ms;
      // Zero is enough, as the raised time already sorts above the ids before it. Calls made
      // during the borrowed millisecond go on counting from here.
      s.counter = 0;
    }
    ms = s.last_ms;
    counter = s.counter;
  }
  Uuid u;
  auto t = static_cast<std::uint64_t>(ms);
  for (int i = 0; i < 6; ++i) u.bytes[i] = static_cast<std::uint8_t>(t >> (8 * (5 - i)));
  std::uint64_t rand_a = counter >> 30;          // 12 bits
  std::uint64_t counter_low = counter & 0x3FFFFFFF;  // 30 bits
  // The high bits of bytes 6 and 8 hold version 7 and the variant. A counter of 2^30 + 5 gives
  // rand_a 1 and counter_low 5, so bytes 6 to 11 are 70 01 80 00 00 05.
  u.bytes[6] = static_cast<std::uint8_t>(0x70 | (rand_a >> 8));
  u.bytes[7] = static_cast<std::uint8_t>(rand_a);
  u.bytes[8] = static_cast<std::uint8_t>(0x80 | (counter_low >> 24));
  u.bytes[9] = static_cast<std::uint8_t>(counter_low >> 16);
  u.bytes[10] = static_cast<std::uint8_t>(counter_low >> 8);
  u.bytes[11] = static_cast<std::uint8_t>(counter_low);
  // Random bytes 0 to 3 are used here, apart from bytes 10 to 15, which may have seeded the
  // counter.
  for (int i = 12; i < 16; ++i) u.bytes[i] = rnd[i - 12];
  return u;
}

Uuid new_uuid_v7() { return new_uuid_v7_at(now_ms()); }

}  // namespace dv
