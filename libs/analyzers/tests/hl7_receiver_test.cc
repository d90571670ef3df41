/*
 * Feeds Hl7Receiver framed HL7 messages and compares the acknowledgements, warnings and results
 * with expected text. A fixed clock makes the time in each acknowledgement predictable. As in the
 * ASTM tests, the tables run whole and in pieces, and a scripted store confirms or rejects held
 * batches. Later tests cover the hold itself, the text that comes with a held batch, and the
 * functions that build and frame an acknowledgement.
 */
#include "dv/analyzers/hl7_receiver.h"

#include <gtest/gtest.h>

#include "decoder_case.h"
#include "dv/analyzers/decoder_limits.h"

namespace dv::analyzers {
namespace {

using testing::DecodeText;
using testing::feed_in_chunks;

// In UTC this is 04:30:00, in milliseconds since 1970; lab time runs 5 hours 30 minutes ahead.
constexpr std::int64_t kNow = 1709267400000;  // 10:00:00 on 1 March 2024 in the lab
const ManualClock kClock(kNow);

std::string ack(std::string_view body) { return mllp_wrap(std::string(body)); }

const std::string kMsh = "MSH|^~\\&|ANALYZER|LAB1|||20240301095900||ORU^R01|47|P|2.3.1";
// The sender's ANALYZER and LAB1 move to the receiver's fields, the time is the clock's rather
// than the message's 095900, and the control ID appears twice: after ACK in MSH-10 and alone in
// MSA-2.
const std::string kAck47 = "MSH|^~\\&|LIS|LAB|ANALYZER|LAB1|20240301100000||ACK^R01|ACK47|P|2.3.1\rMSA|AA|47\r";
// With no usable MSH there is no sender or control ID to copy, so those fields stay empty, the
// default separators are used and the code is AE.
const std::string kRejected = "MSH|^~\\&|LIS|LAB|||20240301100000||ACK^R01|ACK|P|2.3.1\rMSA|AE|\r";

// Ends each segment with end, CR by default, and frames the whole; an empty list gives a frame
// with nothing in it.
std::string message(std::vector<std::string> segments, std::string_view end = "\r") {
  std::string out;
  for (const auto& s : segments) out += s + std::string(end);
  return mllp_wrap(out);
}

// The default profile takes the code from the first component of OBX-3 (GLU), the units from the
// first of OBX-6, the flag from OBX-8 and the time from OBX-14.
const std::string kObx = "OBX|1|NM|GLU^Glucose^L||98|mg/dL^mg/dL^UCUM||N|||F|||20240301100000";

struct Hl7Case {
  const char* name;
  std::string input;
  DecodeText expected;
  VendorProfile profile = default_vendor_profile();
};

// The component counts from 0, so 1 picks Glucose out of GLU^Glucose^L.
VendorProfile with(std::string sample_field, std::size_t component = 0, std::vector<std::string> ignore = {}) {
  VendorProfile p;
  p.protocol = AnalyzerProtocol::hl7;
  p.hl7_sample_field = std::move(sample_field);
  p.hl7_code_component = component;
  p.ignore_codes = std::move(ignore);
  return p;
}

std::vector<Hl7Case> hl7_cases() {
  const std::string glu = "S1|GLU|98|mg/dL|N|20240301100000";
  const std::string basic = message({kMsh, "PID|1||P77^^^X", "OBR|1||S1", kObx});
  // A sample field without a plain number after OBR falls back to field 3, but the segment name
  // must match exactly, so OBRX-3 finds nothing and the sample stays empty. MSH-10 gives 47
  // because the separator after MSH itself counts as MSH-1. The reply uses the message's own
  // separators (# and *), and a bare "MSH" has none to copy, which leaves MSH-2 empty. An overlong
  // message is still answered to its sender, but without its control ID.
  return {
      {"one message", basic, {ack(kAck47), {}, {glu}}},
      {"two messages in one piece", basic + message({kMsh, "OBR|1||S2", kObx}),
       {ack(kAck47) + ack(kAck47), {}, {glu, "S2|GLU|98|mg/dL|N|20240301100000"}}},
      {"CR LF between segments", message({kMsh, "OBR|1||S1", kObx}, "\r\n"), {ack(kAck47), {}, {glu}}},
      {"a VT inside a message starts over",
       std::string(1, mllp::VT) + "MSH|junk\r" + message({kMsh, "OBR|1||S1", kObx}), {ack(kAck47), {}, {glu}}},
      {"bytes between messages and a lone FS are ignored", "xx\x1c\r" + basic + "yy", {ack(kAck47), {}, {glu}}},
      {"space before MSH", message({" " + kMsh, kObx}),
       {ack("MSH|^~\\&|LIS|LAB|||20240301100000||ACK^R01|ACK|P|2.3.1\rMSA|AE|\r"),
        {"message does not start with MSH"},
        {}}},
      {"no MSH anywhere", message({"PID|1", kObx}), {ack(kRejected), {"message does not start with MSH"}, {}}},
      {"empty message", message({}), {ack(kRejected), {"message does not start with MSH"}, {}}},
      {"short MSH", message({"MSH", kObx}),
       {ack("MSH||LIS|LAB|||20240301100000||ACK^R01|ACK|P|2.3.1\rMSA|AE|\r"), {"short MSH"}, {}}},
      {"no OBX is still read", message({kMsh, "OBR|1||S1"}), {ack(kAck47), {}, {}}},
      {"OBX before the sample segment has no sample", message({kMsh, kObx, "OBR|1||S1", kObx}),
       {ack(kAck47), {}, {"|GLU|98|mg/dL|N|20240301100000", glu}}},
      {"sample from PID-3", basic, {ack(kAck47), {}, {"P77|GLU|98|mg/dL|N|20240301100000"}}, with("PID-3")},
      {"OBR-x reads OBR-3", basic, {ack(kAck47), {}, {glu}}, with("OBR-x")},
      {"OBR- reads OBR-3", basic, {ack(kAck47), {}, {glu}}, with("OBR-")},
      {"OBR reads OBR-3", basic, {ack(kAck47), {}, {glu}}, with("OBR")},
      {"OBR-+3 reads OBR-3", basic, {ack(kAck47), {}, {glu}}, with("OBR-+3")},
      {"OBRX-3 matches nothing", basic, {ack(kAck47), {}, {"|GLU|98|mg/dL|N|20240301100000"}}, with("OBRX-3")},
      {"MSH-10 is the control ID", basic, {ack(kAck47), {}, {"47|GLU|98|mg/dL|N|20240301100000"}}, with("MSH-10")},
      {"code component 1", basic, {ack(kAck47), {}, {"S1|Glucose|98|mg/dL|N|20240301100000"}}, with("OBR-3", 1)},
      {"ignored code", basic, {ack(kAck47), {}, {}}, with("OBR-3", 0, {"GLU"})},
      {"empty code is skipped", message({kMsh, "OBR|1||S1", "OBX|1|NM|^X||5", kObx}), {ack(kAck47), {}, {glu}}},
      {"other separators",
       message({"MSH#*~\\&#AN#L2#####ORU*R01#9", "OBR#1##S3*x", "OBX#1#NM#K*k##5#u*v##H"}),
       {ack("MSH#*~\\&#LIS#LAB#AN#L2#20240301100000##ACK^R01#ACK9#P#2.3.1\rMSA#AA#9\r"), {}, {"S3|K|5|u|H|-"}}},
      {"invalid UTF-8 becomes U+FFFD", message({kMsh, "OBR|1||S1", "OBX|1|NM|K||5\xFF"}),
       {ack(kAck47), {}, {"S1|K|5\xEF\xBF\xBD|||-"}}},
      {"an overlong message is refused with AE",
       std::string(1, mllp::VT) + kMsh + "\r" + std::string(kMaxHl7MessageBytes, 'x') + "\x1c\r" + basic,
       {ack("MSH|^~\\&|LIS|LAB|ANALYZER|LAB1|20240301100000||ACK^R01|ACK|P|2.3.1\rMSA|AE|\r") + ack(kAck47),
        {"message too long"},
        {glu}}},
  };
}

TEST(Hl7Receiver, Cases) {
  for (const auto& c : hl7_cases()) {
    Hl7Receiver r(c.profile, kClock);
    EXPECT_EQ(feed_in_chunks(r, c.input, 0), c.expected) << c.name;
  }
}

TEST(Hl7Receiver, AnySplitGivesTheSameOutput) {
  for (const auto& c : hl7_cases()) {
    // The overlong message is fed byte by byte only, to keep the test quick.
    for (std::size_t chunk : c.input.size() > 65536 ? std::vector<std::size_t>{1} : std::vector<std::size_t>{1, 3}) {
      Hl7Receiver r(c.profile, kClock);
      EXPECT_EQ(feed_in_chunks(r, c.input, chunk), c.expected) << c.name << " in pieces of " << chunk;
    }
  }
}

TEST(Hl7Receiver, AMessageWithResultsIsAnsweredOnceTheStoreHasAnswered) {
  const std::string glu = "S1|GLU|98|mg/dL|N|20240301100000";
  // A batch the store refuses is answered with AR and the control ID, while a message that cannot
  // be read gets AE without one.
  const std::string refused47 =
      ack("MSH|^~\\&|LIS|LAB|ANALYZER|LAB1|20240301100000||ACK^R01|ACK47|P|2.3.1\rMSA|AR|47\r");
  const std::string basic = message({kMsh, "OBR|1||S1", kObx});
  const std::string second = message({kMsh, "OBR|1||S2", kObx});
  struct Case {
    const char* name;
    std::string input;
    std::vector<bool> stored;
    DecodeText expected;
  };
  const std::vector<Case> cases = {
      {"refused: AR with the control ID, and the message sent again is stored",
       basic + basic,
       {false, true},
       {refused47 + ack(kAck47), {}, {glu}, {glu}}},
      {"two messages in one piece answered in order",
       basic + second,
       {false, true},
       {refused47 + ack(kAck47), {}, {"S2|GLU|98|mg/dL|N|20240301100000"}, {glu}}},
      {"a message without results is answered at once",
       message({kMsh, "OBR|1||S1"}) + basic,
       {false},
       {ack(kAck47) + refused47, {}, {}, {glu}}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
      Hl7Receiver r(default_vendor_profile(), kClock);
      EXPECT_EQ(feed_in_chunks(r, c.input, chunk, testing::ScriptedStore(c.stored)), c.expected)
          << c.name << " in pieces of " << chunk;
    }
  }

  // Held: the next message waits for the answer to this one.
  Hl7Receiver r(default_vendor_profile(), kClock);
  // The first 10 bytes of the second message arrive together with the held one and must be kept,
  // or the rest, fed below, would not form a message.
  const DecodeOutput held = r.feed(basic + second.substr(0, 10));
  EXPECT_EQ(held.replies, "");
  EXPECT_EQ(held.pending.size(), 1u);
  EXPECT_EQ(r.feed(second.substr(10)), DecodeOutput{});
  // One call both answers the first message and reads the second, which goes on hold at once; a
  // caller has to look at pending after each confirm or reject.
  const DecodeOutput next = r.confirm();
  EXPECT_EQ(next.replies, ack(kAck47));
  EXPECT_EQ(next.pending.size(), 1u);
  EXPECT_EQ(next.pending[0].sample_no, "S2");
  EXPECT_EQ(r.reject().replies, refused47);
  EXPECT_EQ(r.reject(), DecodeOutput{});
}

// What the store knows a message again by: every segment, MSH-10 with
// them, each ended by CR, whatever the line ends and the pieces the
// transport cut; the control ID is MSH-10.
TEST(Hl7Receiver, AHeldBatchComesWithItsSegmentsAndControlId) {
  // The expected text is the same for each case below, because the receiver ends each kept segment
  // with a single CR.
  const std::string content = kMsh + "\rOBR|1||S1\r" + kObx + "\r";
  struct Case {
    const char* name;
    std::string input;
    ReceivedMessage expected;
  };
  // In the last case the empty and the blank segment are left out, a lone LF also ends a segment,
  // and the final OBX, sent without an ending, gets its CR.
  const Case cases[] = {
      {"segments ended by CR", message({kMsh, "OBR|1||S1", kObx}), {content, "47"}},
      {"ended by CR LF", message({kMsh, "OBR|1||S1", kObx}, "\r\n"), {content, "47"}},
      {"blank lines between them", mllp_wrap(kMsh + "\r\r  \rOBR|1||S1\n" + kObx), {content, "47"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {c.input.size(), std::size_t{1}, std::size_t{5}}) {
      Hl7Receiver r(default_vendor_profile(), kClock);
      EXPECT_EQ(testing::held_message(r, c.input, chunk), c.expected) << c.name << " in pieces of " << chunk;
    }
  }
  // The same results under another control ID are another message.
  Hl7Receiver r(default_vendor_profile(), kClock);
  // Differs from kMsh in MSH-10 alone, so the content and the control ID both change while the
  // results stay the same.
  const std::string msh48 = "MSH|^~\\&|ANALYZER|LAB1|||20240301095900||ORU^R01|48|P|2.3.1";
  EXPECT_EQ(testing::held_message(r, message({msh48, "OBR|1||S1", kObx}), 1),
            (ReceivedMessage{msh48 + "\rOBR|1||S1\r" + kObx + "\r", "48"}));
}

// The PID line before the header is passed over, so the reply equals the one to a message that
// starts with MSH. Time 0 reads 05:30:00, the lab's offset from UTC.
TEST(Hl7Ack, AnswersTheFirstMshLineInLabTime) {
  // Any host zone: the reply's time is the lab's.
  EXPECT_EQ(hl7_ack("PID|1\r" + kMsh + "\r", "47", "AA", kNow), kAck47);
  EXPECT_EQ(hl7_ack("MSH\r", "", "AE", kNow), "MSH||LIS|LAB|||20240301100000||ACK^R01|ACK|P|2.3.1\rMSA|AE|\r");
  EXPECT_EQ(lab_timestamp_text(0), "19700101053000");
  // The literal is split after \x0b because the A would otherwise be read as one more hex digit of
  // the escape.
  EXPECT_EQ(mllp_wrap("A"), "\x0b" "A\x1c\r");
}

}  // namespace
}  // namespace dv::analyzers
