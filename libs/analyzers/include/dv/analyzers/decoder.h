#pragma once
// A message decoder is fed the raw bytes of one link in whatever pieces the
// transport delivers and answers, per piece, the bytes to send back at once,
// warnings, and the results completed. Any split of the input gives the same
// replies, warnings and results in the same order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/analyzers/vendor_profile.h"
#include "dv/core/time.h"

namespace dv::analyzers {

// A date and time as the instrument states it, to the second, with no zone.
struct LocalDateTime {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;

  auto operator<=>(const LocalDateTime&) const = default;
};

struct InstrumentResult {
  std::string sample_no;  // trimmed; empty when no sample was named before it
  std::string code;       // the instrument's own code, trimmed, never empty
  std::string value;
  std::string units;
  std::string flags;
  std::optional<LocalDateTime> measured_at;

  bool operator==(const InstrumentResult&) const = default;
};

struct DecodeOutput {
  std::string replies;              // to write to the instrument before anything else
  std::vector<std::string> errors;  // one warning each
  std::vector<InstrumentResult> results;

  bool operator==(const DecodeOutput&) const = default;
};

// One decoder serves one connection and is used by one thread at a time.
class MessageDecoder {
 public:
  virtual ~MessageDecoder() = default;
  virtual DecodeOutput feed(std::string_view bytes) = 0;
};

// The HL7 receiver for hl7 profiles, the ASTM receiver otherwise; each keeps
// its own copy of the profile. The clock dates HL7 acknowledgments and must
// outlive the decoder.
std::unique_ptr<MessageDecoder> decoder_for(const VendorProfile& profile, const Clock& clock = system_clock());

// The instrument's time from the start of a field: 14 digits (yyyymmddhhmmss),
// or 12 with the seconds left out; anything after the digits is ignored. No
// time for another count of digits or a date or time that does not exist.
std::optional<LocalDateTime> parse_instrument_time(std::string_view field);

// An instant as the lab's wall-clock time (+05:30) in the instruments' form
// "yyyymmddhhmmss", whatever the host's zone.
std::string lab_timestamp_text(std::int64_t ms);

}  // namespace dv::analyzers
