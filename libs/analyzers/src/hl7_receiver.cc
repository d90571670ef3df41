/*
 * Takes HL7 messages out of their MLLP frames, reads the results and builds the acknowledgments.
 * run collects the bytes between VT and FS in buffer_, and process decodes them and walks the
 * segments. A message with results leaves as pending while both possible replies wait in held_,
 * and let_go sends the one that fits the outcome. A message without results is accepted at once,
 * and one that is malformed or too long is answered with AE and an error.
 */
#include "dv/analyzers/hl7_receiver.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "dv/analyzers/decoder_limits.h"
#include "dv/core/unicode.h"
#include "text_pieces.h"
#include "utf8_lossy.h"

namespace dv::analyzers {
namespace {

constexpr std::string_view kFixedHeader = "MSH|^~\\&";

// The non-blank lines of a message, split at CR and at LF, untrimmed.
std::vector<std::string_view> segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!trim(line).empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Field n in HL7 numbering: in MSH the separator itself is field 1.
std::string_view hl7_field(std::string_view segment, std::size_t n, char sep) {
  // Splitting "MSH|^~\&|A" puts "^~\&" at piece 1 although it is field 2, hence n - 1; other
  // segments need no shift.
  if (segment.starts_with("MSH")) return n == 0 ? std::string_view{} : piece(segment, n - 1, sep);
  return piece(segment, n, sep);
}

struct SampleField {
  std::string segment = "OBR";
  std::size_t field = 3;
};

// "PID-3": segment PID, field 3. A field number that does not read is 3, and
// without "-" the whole setting falls back to OBR-3.
SampleField sample_field(std::string_view setting) {
  const std::size_t dash = setting.find('-');
  if (dash == std::string_view::npos) return {};
  SampleField out{std::string(setting.substr(0, dash)), 3};
  std::string_view number = setting.substr(dash + 1);
  // from_chars accepts no plus sign, so it is removed by hand.
  if (number.starts_with('+')) number.remove_prefix(1);
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must be used up to its end: "PID-4" gives 4, but "PID-4a" keeps 3.
  if (!number.empty() && ec == std::errc{} && end == number.data() + number.size()) out.field = value;
  return out;
}

}  // namespace

// Answers in the separators of the message's own MSH line, or of the fixed header if it has none,
// and returns the sender's fields 3 and 4 as the receiver's 5 and 6. For control id 17 and code
// AA, the reply ends in "MSA|AA|17" and its own id is "ACK17".
std::string hl7_ack(std::string_view message_text, std::string_view control_id, std::string_view code,
                    std::int64_t now_ms) {
  std::string_view msh = kFixedHeader;
  for (std::string_view line : segments(message_text)) {
    if (line.starts_with("MSH")) {
      msh = line;
      break;
    }
  }
  const char s = msh.size() > 3 ? msh[3] : '|';
  std::string ack = "MSH";
  ack.push_back(s);
  for (std::string_view part : {hl7_field(msh, 2, s), std::string_view("LIS"), std::string_view("LAB"),
                                hl7_field(msh, 3, s), hl7_field(msh, 4, s)}) {
    ack.append(part);
    ack.push_back(s);
  }
  ack += lab_timestamp_text(now_ms);
  ack.push_back(s);
  ack.push_back(s);
  ack += "ACK^R01";
  ack.push_back(s);
  ack += "ACK";
  ack += control_id;
  ack.push_back(s);
  ack += "P";
  ack.push_back(s);
  ack += "2.3.1\rMSA";
  ack.push_back(s);
  ack += code;
  ack.push_back(s);
  ack += control_id;
  ack.push_back('\r');
  return ack;
}

std::string mllp_wrap(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 3);
  out.push_back(mllp::VT);
  out.append(text);
  out.push_back(mllp::FS);
  out.push_back(mllp::CR);
  return out;
}

void Hl7Receiver::let_go(bool stored, DecodeOutput& out) {
  // Both replies were built in process, so the message text need not be kept until the outcome is
  // known.
  out.replies = std::move(stored ? held_->accepted : held_->refused);
  held_.reset();
}

void Hl7Receiver::run(std::string_view bytes, DecodeOutput& out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    // A new VT drops a message still open. Bytes outside VT and FS, such as the CR that closes a
    // frame, are ignored.
    if (b == mllp::VT) {
      in_message_ = true;
      buffer_.clear();
    } else if (b == mllp::FS) {
      if (in_message_) {
        in_message_ = false;
        process(out);
        if (held_) {
          // The rest waits, so that a later message is not answered before this one.
          wait(bytes.substr(i + 1));
          return;
        }
      }
    } else if (in_message_) {
      buffer_.push_back(b);
      if (buffer_.size() > kMaxHl7MessageBytes) {
        // Rejected at once; the rest of it, up to the next VT, is ignored.
        in_message_ = false;
        out.errors.emplace_back("message too long");
        out.replies += mllp_wrap(hl7_ack(utf8_lossy(buffer_), "", "AE", clock_.now_ms()));
        buffer_.clear();
      }
    }
  }
}

void Hl7Receiver::process(DecodeOutput& out) {
  const std::string text = utf8_lossy(buffer_);
  buffer_.clear();
  const auto reject = [&](std::string why) {
    out.errors.push_back(std::move(why));
    out.replies += mllp_wrap(hl7_ack(text, "", "AE", clock_.now_ms()));
  };
  const std::vector<std::string_view> segs = segments(text);
  if (segs.empty() || !segs.front().starts_with("MSH")) return reject("message does not start with MSH");
  const std::string_view msh = segs.front();
  // Without a fourth character there is no separator, and msh[3] below would read past the view.
  if (msh.size() == 3) return reject("short MSH");

  const char sep = msh[3];
  const std::string_view encoding = hl7_field(msh, 2, sep);
  const char comp = encoding.empty() ? '^' : encoding[0];
  const std::string control_id(hl7_field(msh, 10, sep));
  const SampleField where = sample_field(profile_.hl7_sample_field);

  std::string sample_no;
  std::vector<InstrumentResult> results;
  // Segment order matters: a sample number applies to the OBX segments after it until the next one
  // replaces it. With OBR-3, "OBR|1||S7^X" sets "S7". A setting whose segment name is not three
  // characters long leaves the sample number empty.
  for (std::string_view seg : segs) {
    const std::string_view id = seg.substr(0, 3);
    if (where.segment.size() == 3 && id == where.segment) {
      sample_no = trimmed(piece(hl7_field(seg, where.field, sep), 0, comp));
    }
    if (id == "OBX") {
      std::string code = trimmed(piece(hl7_field(seg, 3, sep), profile_.hl7_code_component, comp));
      // The code is trimmed before this comparison, so the ignored codes have to be listed without
      // surrounding blanks.
      if (code.empty() || std::ranges::find(profile_.ignore_codes, code) != profile_.ignore_codes.end()) continue;
      results.push_back({sample_no, std::move(code), trimmed(hl7_field(seg, 5, sep)),
                         trimmed(piece(hl7_field(seg, 6, sep), 0, comp)), trimmed(hl7_field(seg, 8, sep)),
                         parse_instrument_time(hl7_field(seg, 14, sep))});
    }
  }
  const std::int64_t now = clock_.now_ms();
  if (results.empty()) {
    // Nothing to store: the message is taken as it is read.
    out.replies += mllp_wrap(hl7_ack(text, control_id, "AA", now));
    return;
  }
  out.pending = std::move(results);
  // The segments as read, so that line ends do not make a message sent
  // again look new.
  for (std::string_view seg : segs) {
    out.pending_message.content.append(seg);
    out.pending_message.content.push_back('\r');
  }
  out.pending_message.control_id = control_id;
  // AA goes out if the results were stored and AR if not; both carry the same control id and time.
  held_ = HeldAck{mllp_wrap(hl7_ack(text, control_id, "AA", now)), mllp_wrap(hl7_ack(text, control_id, "AR", now))};
}

}  // namespace dv::analyzers
