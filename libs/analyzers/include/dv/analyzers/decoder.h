#pragma once
// A message decoder is fed the raw bytes of one link in whatever pieces the
// transport delivers and answers, per piece, the bytes to send back at once,
// warnings, and the results completed. Any split of the input gives the same
// replies, warnings and results in the same order.
//
// A message whose acknowledgment tells the instrument that its results are
// taken is handed over as `pending`: the decoder holds that acknowledgment
// and reads no further until the caller says whether the results are stored
// (confirm) or not (reject). Only then does the instrument get its positive
// or negative reply, so nothing it was told is taken can be lost.
//
// With the pending results comes the message they were read from, as the
// instrument would send it again when that reply is lost: the store uses it
// to tell a message sent again from a new one.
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

// A message without its link framing: the text an instrument sends again,
// unchanged, when its reply did not reach it.
struct ReceivedMessage {
  // HL7: every segment, each ended by CR. ASTM: the records from the header
  // to the terminator, each ended by CR, without frame numbers or checksums.
  std::string content;
  // HL7: MSH-10. ASTM: the header's message control ID (its third field).
  std::string control_id;

  bool operator==(const ReceivedMessage&) const = default;
};

struct DecodeOutput {
  std::string replies;              // to write to the instrument before anything else
  std::vector<std::string> errors;  // one warning each
  // Results whose message needs no held reply (an ASTM transfer ended by EOT
  // without a terminator record): stored as they come, before `pending`.
  std::vector<InstrumentResult> results;
  // The results of the message whose acknowledgment is held; when not empty,
  // the caller stores them and then calls confirm() or reject().
  std::vector<InstrumentResult> pending;
  // The message the pending results were read from; empty with no pending.
  ReceivedMessage pending_message = {};

  bool operator==(const DecodeOutput&) const = default;
};

// One decoder serves one connection and is used by one thread at a time.
// While a reply is held, feed() only queues its bytes (answering nothing);
// they are read once confirm() or reject() has released the reply.
class MessageDecoder {
 public:
  virtual ~MessageDecoder() = default;
  virtual DecodeOutput feed(std::string_view bytes) = 0;
  // The pending results are stored: the held positive reply, then whatever
  // the queued bytes give, up to the next pending message. Nothing when no
  // reply is held.
  virtual DecodeOutput confirm() = 0;
  // The pending results could not be stored: a negative reply instead, so
  // that the instrument sends them again; then the queued bytes as above.
  virtual DecodeOutput reject() = 0;
};

// What the receivers share about a held reply: while one is held, fed bytes
// wait, and confirm() or reject() hands it out and then reads what waited.
class HeldReplyDecoder : public MessageDecoder {
 public:
  DecodeOutput feed(std::string_view bytes) final;
  DecodeOutput confirm() final { return release(true); }
  DecodeOutput reject() final { return release(false); }

 protected:
  virtual bool holding() const = 0;
  // Reads bytes in order until they end or a reply is held; the bytes after
  // the held one go to wait().
  virtual void run(std::string_view bytes, DecodeOutput& out) = 0;
  // Hands out the held reply (the positive one when the results are stored)
  // and lets it go.
  virtual void let_go(bool stored, DecodeOutput& out) = 0;
  void wait(std::string_view rest) { queued_.assign(rest); }

 private:
  DecodeOutput release(bool stored);

  std::string queued_;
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
