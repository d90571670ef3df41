/*
 * Turns the byte stream of an ASTM link into replies, errors and parsed results. Bytes pass from
 * run through on_byte into frame_; check_frame verifies a whole frame, gathers its text in text_
 * and, at ETX, splits that into records_. A last record starting with L ends the message: if it
 * yields results, they leave as pending and the reply waits in held_ until let_go sends ACK, or
 * restores the earlier state and sends NAK. Frames count only after an ENQ, and EOT hands over
 * records that no L has closed.
 */
#include "dv/analyzers/astm_receiver.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "dv/analyzers/decoder_limits.h"
#include "text_pieces.h"
#include "utf8_lossy.h"

namespace dv::analyzers {

using namespace astm;

// The sum is taken modulo 256 and written as two uppercase hex digits: "A" and ETX give 65 + 3 =
// 68, so "44".
std::string astm_checksum(std::string_view number_text_and_end) {
  unsigned sum = 0;
  for (char c : number_text_and_end) sum += static_cast<unsigned char>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum % 256);
  return hex;
}

ReceivedMessage astm_message(const std::vector<std::string>& records) {
  // Where a record's type letter is (leading digits are skipped).
  const auto type_at = [](const std::string& r) { return r.find_first_not_of("0123456789"); };
  const auto header = [&](const std::string& r) {
    const std::size_t at = type_at(r);
    return at != std::string::npos && r[at] == 'H';
  };
  // Searching backwards finds the last header, so records left from before it stay out of the
  // message. base() points one past the record found, hence the prev; with no header, all records
  // are used.
  const auto last_header = std::find_if(records.rbegin(), records.rend(), header);
  const auto first = last_header == records.rend() ? records.begin() : std::prev(last_header.base());
  ReceivedMessage m;
  for (auto r = first; r != records.end(); ++r) {
    m.content += *r;
    m.content.push_back(CR);
  }
  if (first != records.end() && header(*first)) {
    // The character after H is the field separator, so in "H|\^&|42" field 2, the control id, is
    // "42".
    const std::string_view h = std::string_view(*first).substr(type_at(*first));
    m.control_id = piece(h, 2, h.size() >= 5 ? h[1] : '|');
  }
  return m;
}

void AstmReceiver::let_go(bool stored, DecodeOutput& out) {
  HeldFrame held = std::move(*held_);
  held_.reset();
  if (stored) {
    records_.clear();
    record_bytes_ = 0;
    out.replies.push_back(ACK);
  } else {
    // The same frame is expected again and must find the state it found.
    records_.resize(held.records_before);
    record_bytes_ = held.record_bytes_before;
    text_ = std::move(held.text_before);
    // Left advanced, the count would make the resent frame look like a repeat, to be acknowledged
    // unread: after frame 3 it stands at 4 and must go back to 3.
    expected_ = held.number;
    refused_final_ = true;
    out.replies.push_back(NAK);
  }
}

void AstmReceiver::run(std::string_view bytes, DecodeOutput& out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    on_byte(bytes[i], out);
    if (held_) {
      // The bytes after a held frame have to wait, since handling them could change the records
      // and text that let_go still needs.
      wait(bytes.substr(i + 1));
      return;
    }
  }
}

void AstmReceiver::on_byte(char b, DecodeOutput& out) {
  // Up to LF each byte belongs to the frame, so an EOT or ENQ inside it does not touch the
  // transfer.
  if (in_frame_) {
    frame_.push_back(b);
    if (b == LF) {
      in_frame_ = false;
      check_frame(out);
    } else if (frame_.size() > kMaxAstmFrameBytes) {
      // A stream without LF; what follows until the next STX is ignored.
      in_frame_ = false;
      frame_.clear();
      out.replies.push_back(NAK);
      out.errors.emplace_back("frame too long");
    }
    return;
  }
  switch (b) {
    case STX:
      if (in_transfer_) {
        in_frame_ = true;
        frame_.clear();
      }
      break;
    case EOT:
      // This must come before the parsing below: after a refused final frame it clears records_,
      // which would otherwise go out as results.
      drop_open_message(out);
      if (!records_.empty()) parse_waiting(out);
      in_transfer_ = false;
      discarding_ = false;
      break;
    case ENQ:
      drop_open_message(out);
      in_transfer_ = true;
      discarding_ = false;
      expected_ = 1;
      out.replies.push_back(ACK);
      break;
    default:
      break;
  }
}

void AstmReceiver::drop_open_message(DecodeOutput& out) {
  if (!refused_final_) return drop_unfinished_text(out);
  // The instrument gave up on the message whose end was refused; it sends
  // the whole of it again if it sends it at all.
  refused_final_ = false;
  text_.clear();
  records_.clear();
  record_bytes_ = 0;
  out.errors.emplace_back("incomplete message dropped");
}

void AstmReceiver::drop_unfinished_text(DecodeOutput& out) {
  if (text_.empty()) return;
  text_.clear();
  out.errors.emplace_back("incomplete message dropped");
}

// Gives up the message in hand. discarding_ stays set until the next ENQ or EOT, so that
// check_frame refuses the message's remaining frames instead of reading its tail as a message of
// its own.
void AstmReceiver::abandon_message(DecodeOutput& out, std::string warning) {
  text_.clear();
  records_.clear();
  record_bytes_ = 0;
  discarding_ = true;
  out.errors.push_back(std::move(warning));
  out.replies.push_back(NAK);
}

void AstmReceiver::check_frame(DecodeOutput& out) {
  const std::string frame = std::move(frame_);
  frame_.clear();

  const std::size_t end = frame.find_first_of(std::string_view("\x03\x17", 2));
  if (end == std::string::npos) {
    out.replies.push_back(NAK);
    out.errors.emplace_back("frame without ETX/ETB");
    return;
  }
  // The sum runs from the frame number through ETX or ETB: "1A" with ETX is 49 + 65 + 3 = 117, so
  // "75" must follow.
  if (frame.size() - end - 1 < 2 ||
      astm_checksum(std::string_view(frame).substr(0, end + 1)) != std::string_view(frame).substr(end + 1, 2)) {
    out.replies.push_back(NAK);
    out.errors.emplace_back("bad frame checksum");
    return;
  }
  if (end == 0) {
    out.replies.push_back(NAK);
    return;
  }
  if (discarding_) {
    out.replies.push_back(NAK);
    return;
  }

  const auto n = static_cast<std::uint8_t>(static_cast<unsigned char>(frame[0]) - '0');
  if (n != expected_) {
    // Numbers run from 0 to 7 and wrap, so adding 7 modulo 8 gives the previous one: 7 when 0 is
    // expected. Another mismatch is only reported; the frame is still taken and the count goes on
    // from its number.
    if (n == (expected_ + 7) % 8) {
      // The instrument missed our ACK and sent the frame again.
      out.replies.push_back(ACK);
      return;
    }
    out.errors.push_back("unexpected frame number " + std::to_string(n) + ", expected " +
                         std::to_string(expected_));
  }
  expected_ = static_cast<std::uint8_t>((n + 1) % 8);
  refused_final_ = false;

  // Noted before this frame adds records, so that let_go can undo exactly its share.
  const std::size_t records_before = records_.size();
  const std::size_t record_bytes_before = record_bytes_;
  text_.append(frame, 1, end - 1);
  if (text_.size() > kMaxAstmTextBytes) return abandon_message(out, "message too long");
  if (frame[end] == ETB) {
    // A record may run on into the next frame.
    out.replies.push_back(ACK);
    return;
  }
  std::string joined = std::move(text_);
  text_.clear();
  // Frames are cut by bytes, so a character may span two of them: the text is
  // decoded only once it is whole.
  const std::string text = utf8_lossy(joined);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t cr = text.find(CR, start);
    if (cr == std::string::npos) cr = text.size();
    if (cr > start) {
      records_.push_back(text.substr(start, cr - start));
      record_bytes_ += cr - start;
    }
    start = cr + 1;
  }
  if (record_bytes_ > kMaxAstmRecordBytes) return abandon_message(out, "message too long");
  if (!records_.empty() && records_.back().starts_with('L')) {
    auto results = astm_parse_records(records_, profile_);
    if (!results.empty()) {
      // The ACK waits until the results are stored.
      joined.resize(joined.size() - (end - 1));
      held_ = HeldFrame{n, records_before, record_bytes_before, std::move(joined)};
      out.pending = std::move(results);
      out.pending_message = astm_message(records_);
      return;
    }
    records_.clear();
    record_bytes_ = 0;
  }
  out.replies.push_back(ACK);
}

// No frame waits for its ACK at EOT, so the results go out directly instead of as pending.
void AstmReceiver::parse_waiting(DecodeOutput& out) {
  auto results = astm_parse_records(records_, profile_);
  records_.clear();
  record_bytes_ = 0;
  std::move(results.begin(), results.end(), std::back_inserter(out.results));
}

}  // namespace dv::analyzers
