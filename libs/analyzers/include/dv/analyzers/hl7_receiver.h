#pragma once
// The receiving side of HL7 v2 result messages framed by MLLP (VT … FS CR):
// results from the OBX segments, an AA acknowledgment per message read, AE for
// one rejected. A message with results is answered only once they are
// stored: AA, or AR ("not accepted for a reason unrelated to the message")
// when they could not be; whether the instrument sends again is its own
// setting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/analyzers/decoder.h"

namespace dv::analyzers {

namespace mllp {
inline constexpr char VT = 0x0B, FS = 0x1C, CR = 0x0D;
}

// The acknowledgment of a message: MSH (answering the message's first MSH line,
// or the fixed header "MSH|^~\&" when there is none) and MSA, each ended by CR.
// now_ms dates it in lab time.
std::string hl7_ack(std::string_view message_text, std::string_view control_id, std::string_view code,
                    std::int64_t now_ms);

// VT, the text, FS, CR.
std::string mllp_wrap(std::string_view text);

class Hl7Receiver final : public HeldReplyDecoder {
 public:
  Hl7Receiver(VendorProfile profile, const Clock& clock) : profile_(std::move(profile)), clock_(clock) {}

 private:
  // The two possible answers to the message whose results are pending.
  struct HeldAck {
    std::string accepted;  // AA
    std::string refused;   // AR
  };

  bool holding() const override { return held_.has_value(); }
  void run(std::string_view bytes, DecodeOutput& out) override;
  // AA or AR.
  void let_go(bool stored, DecodeOutput& out) override;
  void process(DecodeOutput& out);

  VendorProfile profile_;
  const Clock& clock_;
  std::string buffer_;
  bool in_message_ = false;
  std::optional<HeldAck> held_;
};

}  // namespace dv::analyzers
