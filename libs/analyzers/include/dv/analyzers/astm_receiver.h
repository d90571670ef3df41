#pragma once
// The receiving side of the ASTM link (E1381 framing, ENQ … EOT, ACK or NAK per
// frame) and of its records (E1394 header, order, result, terminator). It runs
// no timers and never retransmits: a NAK asks the instrument to send again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dv/analyzers/decoder.h"

namespace dv::analyzers {

namespace astm {
inline constexpr char ENQ = 0x05, ACK = 0x06, NAK = 0x15, STX = 0x02, ETX = 0x03, ETB = 0x17, EOT = 0x04,
                      CR = 0x0D, LF = 0x0A;
}

// The frame checksum: the bytes from the frame number up to and including
// ETX or ETB, summed modulo 256, as two upper-case hexadecimal digits.
std::string astm_checksum(std::string_view number_text_and_end);

class AstmReceiver final : public MessageDecoder {
 public:
  explicit AstmReceiver(VendorProfile profile) : profile_(std::move(profile)) {}
  DecodeOutput feed(std::string_view bytes) override;

 private:
  void on_byte(char b, DecodeOutput& out);
  void check_frame(DecodeOutput& out);
  // Drops the text of a message whose frames stopped before ETX.
  void drop_unfinished_text(DecodeOutput& out);
  // Drops everything of the message in progress after an overflow; its
  // further frames are refused until the next ENQ or EOT.
  void abandon_message(DecodeOutput& out, std::string warning);
  void parse_waiting(DecodeOutput& out);

  VendorProfile profile_;
  std::string frame_;
  std::string text_;  // bytes: decoded only once the text is finished
  std::vector<std::string> records_;
  std::size_t record_bytes_ = 0;
  bool in_transfer_ = false;
  bool in_frame_ = false;
  bool discarding_ = false;
  std::uint8_t expected_ = 1;
};

// Parses one batch of records with the default delimiters at its start (a
// header record changes them for the rest of the batch).
std::vector<InstrumentResult> astm_parse_records(const std::vector<std::string>& records,
                                                 const VendorProfile& profile);

}  // namespace dv::analyzers
