#pragma once
// The receiving side of the ASTM link (E1381 framing, ENQ … EOT, ACK or NAK per
// frame) and of its records (E1394 header, order, result, terminator). It runs
// no timers and never retransmits: a NAK asks the instrument to send again.
//
// The ACK of a final frame that ends with the terminator record is held while
// the message's results are stored (the instrument waits for it). Refused,
// the frame gets a NAK and the receiver expects that frame again, with the
// records before it kept, so the frame sent again gives the same results
// once. A transfer that ends (EOT or ENQ) before the refused frame comes
// again drops the message.
#include <cstdint>
#include <optional>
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

class AstmReceiver final : public HeldReplyDecoder {
 public:
  explicit AstmReceiver(VendorProfile profile) : profile_(std::move(profile)) {}

 private:
  // What a refused final frame must give back: the state before it.
  struct HeldFrame {
    std::uint8_t number = 0;
    std::size_t records_before = 0;
    std::size_t record_bytes_before = 0;
    std::string text_before;
  };

  bool holding() const override { return held_.has_value(); }
  void run(std::string_view bytes, DecodeOutput& out) override;
  // ACK, or NAK with the state before the final frame restored.
  void let_go(bool stored, DecodeOutput& out) override;
  void on_byte(char b, DecodeOutput& out);
  // Ends what a transfer left open: a refused message, or unfinished text.
  void drop_open_message(DecodeOutput& out);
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
  std::optional<HeldFrame> held_;
  bool refused_final_ = false;  // a held final frame was refused and has not come again
};

// Parses one batch of records with the default delimiters at its start (a
// header record changes them for the rest of the batch).
std::vector<InstrumentResult> astm_parse_records(const std::vector<std::string>& records,
                                                 const VendorProfile& profile);

// The message that records waiting at a terminator make up: from the last
// header record among them (the first record when there is none) to the
// end, each record ended by CR; its control ID is the header's third field.
ReceivedMessage astm_message(const std::vector<std::string>& records);

}  // namespace dv::analyzers
