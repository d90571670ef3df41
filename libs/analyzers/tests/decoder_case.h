#pragma once
// Decoder cases as data: input bytes in, replies, warnings and results out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dv/analyzers/decoder.h"

namespace dv::analyzers::testing {

// sample|code|value|units|flags|yyyymmddhhmmss (or - for no time)
inline std::string result_text(const InstrumentResult& r) {
  std::string t = "-";
  if (r.measured_at) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u%02u%02u%02u", r.measured_at->year, r.measured_at->month,
                  r.measured_at->day, r.measured_at->hour, r.measured_at->minute, r.measured_at->second);
    t = buf;
  }
  return r.sample_no + "|" + r.code + "|" + r.value + "|" + r.units + "|" + r.flags + "|" + t;
}

// What a decoder gave over a whole input: its replies and warnings joined,
// the results stored (taken as they came, or pending and then confirmed),
// and the results of pending batches that the store refused.
struct DecodeText {
  std::string replies;
  std::vector<std::string> errors;
  std::vector<std::string> results;
  std::vector<std::string> refused = {};
  bool operator==(const DecodeText&) const = default;
};

inline void PrintTo(const DecodeText& d, std::ostream* os) {
  *os << "replies=" << ::testing::PrintToString(d.replies) << " errors=" << ::testing::PrintToString(d.errors)
      << " results=" << ::testing::PrintToString(d.results) << " refused=" << ::testing::PrintToString(d.refused);
}

// Stands in for ingest: answers each pending batch in turn from `stored`,
// and stores every batch once the list is used up.
class ScriptedStore {
 public:
  explicit ScriptedStore(std::vector<bool> stored = {}) : stored_(std::move(stored)) {}

  // Joins one output, and what confirming or refusing its pending batches
  // gives, into `into`.
  void take(MessageDecoder& d, DecodeText& into, DecodeOutput out) {
    for (;;) {
      into.replies += out.replies;
      into.errors.insert(into.errors.end(), out.errors.begin(), out.errors.end());
      for (const auto& r : out.results) into.results.push_back(result_text(r));
      if (out.pending.empty()) return;
      const bool stored = next_ < stored_.size() ? stored_[next_] : true;
      ++next_;
      auto& to = stored ? into.results : into.refused;
      for (const auto& r : out.pending) to.push_back(result_text(r));
      out = stored ? d.confirm() : d.reject();
    }
  }

 private:
  std::vector<bool> stored_;
  std::size_t next_ = 0;
};

// The input fed whole, or in pieces of `chunk` bytes, each pending batch
// answered by `store` before the next piece.
inline DecodeText feed_in_chunks(MessageDecoder& d, std::string_view input, std::size_t chunk,
                                 ScriptedStore store = ScriptedStore()) {
  DecodeText out;
  if (chunk == 0) chunk = input.size() ? input.size() : 1;
  for (std::size_t i = 0; i < input.size(); i += chunk) store.take(d, out, d.feed(input.substr(i, chunk)));
  return out;
}

// The message of the first batch the input puts on hold, fed in pieces of
// `chunk` bytes; empty when none is held.
inline ReceivedMessage held_message(MessageDecoder& d, std::string_view input, std::size_t chunk) {
  for (std::size_t i = 0; i < input.size(); i += chunk) {
    DecodeOutput out = d.feed(input.substr(i, chunk));
    if (!out.pending.empty()) return out.pending_message;
  }
  return {};
}

}  // namespace dv::analyzers::testing
