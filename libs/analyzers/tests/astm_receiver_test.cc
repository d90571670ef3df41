/*
 * Drives AstmReceiver with complete ASTM transfers and compares its replies, warnings and results
 * with tables of expected text. feed_in_chunks passes the bytes in pieces and plays the store,
 * confirming or rejecting each held batch before the next piece. The tables run both whole and cut
 * up, with a new receiver for each run, because the output must not depend on where the transport
 * splits the bytes. Further tests step through a held ACK, the record text that comes with a held
 * batch, and the cap on records without a terminator.
 */
#include "dv/analyzers/astm_receiver.h"

#include <gtest/gtest.h>

#include "astm_frames.h"
#include "decoder_case.h"
#include "dv/analyzers/decoder_limits.h"

namespace dv::analyzers {
namespace {

using testing::astm_frame;
using testing::astm_transfer;
using testing::DecodeText;
using testing::feed_in_chunks;

const std::string ENQ(1, astm::ENQ), EOT(1, astm::EOT), ACK(1, astm::ACK), NAK(1, astm::NAK);

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One record of each kind the results depend on: the order brings the sample number, each result
// record its code in the fourth component, and the terminator ends the message. The second
// result's time has no seconds.
const std::vector<std::string> kMessage = {
    "H|\\^&|||Sim^1||||||||E1394-97",
    "P|1",
    "O|1|S123||^^^CBC|R",
    "R|1|^^^WBC^1|7.8|10^3/uL|4.0-11.0|N||F||||20240301100000",
    "R|2|^^^HGB^1|13.4|g/dL|12.0-16.0|H||F||||202403011000",
    "L|1|N",
};
// What kMessage yields, in the form of result_text. The 12-digit time 202403011000 comes out with
// seconds 00, and the reference range 4.0-11.0 is not part of the text.
const std::vector<std::string> kResults = {"S123|WBC|7.8|10^3/uL|N|20240301100000",
                                           "S123|HGB|13.4|g/dL|H|20240301100000"};

// The profile comes last and has a default, so a case names one just when it departs from the
// default profile.
struct AstmCase {
  const char* name;
  std::string input;
  DecodeText expected;
  VendorProfile profile = default_vendor_profile();
};

// Builds each case as raw link bytes with the exact replies expected. ENQ and each accepted frame
// earn one ACK and EOT earns none, so the six records of kMessage give seven ACKs.
std::vector<AstmCase> astm_cases() {
  VendorProfile ignoring_hgb;
  ignoring_hgb.ignore_codes = {"HGB"};
  VendorProfile other_fields;
  // Both settings count from 0, with the record type as field 0: in O|1|x|S7 field 3 is S7, and in
  // ^K^^^1 component 1 is K.
  other_fields.astm_sample_field = 3;
  other_fields.astm_code_component = 1;

  const std::string lower_checksum = [] {
    std::string f = astm_frame(1, "O|1|S1\r");  // checksum 3D
    // ETX is followed by the two checksum digits, so +2 is the second one and 3D becomes 3d. The
    // sum itself stays right; the letter's case alone must bring the NAK.
    f[f.find(astm::ETX) + 2] = 'd';
    return f;
  }();
  // The body is ETX alone, whose byte sum is 03, so the checksum holds and the frame is refused
  // for its missing number, with a NAK but no warning.
  const std::string etx_only = std::string(1, astm::STX) + "\x03" "03\r\n";
  const std::string big_etb = astm_frame(1, std::string(60000, 'x'), false);

  // A frame numbered one below the expected one counts as a repeat: it is acknowledged but not
  // added. After ENQ the expected number is 1, so frame 0 is such a repeat, its order record is
  // lost and the result has no sample. A frame with another number is taken with a warning and
  // counting goes on from it: 3, then 4. For times, 12 or 14 digits of a real date pass and a zone
  // offset is dropped; 8 or 15 digits, month 13 and 29 February 2023 give no time.
  return {
      {"whole message", astm_transfer(kMessage), {repeat(ACK, 7), {}, kResults}},
      {"records without terminator are parsed at EOT",
       astm_transfer({kMessage[0], kMessage[2], kMessage[3]}),
       {repeat(ACK, 4), {}, {kResults[0]}}},
      {"lower-case checksum refused, resent accepted",
       ENQ + lower_checksum + astm_frame(1, "O|1|S1\r") + astm_frame(2, "R|1|^^^K^1|4\r") + EOT,
       {ACK + NAK + ACK + ACK, {"bad frame checksum"}, {"S1|K|4|||-"}}},
      {"a repeated frame after a lost ACK is not added twice",
       ENQ + astm_frame(1, "O|1|S9\r") + astm_frame(2, "R|1|^^^K^1|4\r") + astm_frame(2, "R|1|^^^K^1|4\r") +
           astm_frame(3, "L|1\r") + EOT,
       {repeat(ACK, 5), {}, {"S9|K|4|||-"}}},
      {"unexpected frame number is accepted and followed",
       ENQ + astm_frame(3, "O|1|S9\r") + astm_frame(4, "R|1|^^^K^1|4\r") + EOT,
       {repeat(ACK, 3), {"unexpected frame number 3, expected 1"}, {"S9|K|4|||-"}}},
      {"frame 0 right after ENQ is a repeat",
       ENQ + astm_frame(0, "O|1|S9\r") + astm_frame(1, "R|1|^^^K^1|4\r") + EOT,
       {repeat(ACK, 3), {}, {"|K|4|||-"}}},
      {"frame numbers wrap from 7 to 0",
       astm_transfer({"O|1|A", "P|1", "P|2", "P|3", "P|4", "P|5", "P|6", "R|1|^^^K^1|4", "L|1"}),
       {repeat(ACK, 10), {}, {"A|K|4|||-"}}},
      {"a record split by ETB parses as one",
       ENQ + astm_frame(1, "O|1|S9\r") + astm_frame(2, "R|1|^^^K", false) + astm_frame(3, "^1|4|mg\r") + EOT,
       {repeat(ACK, 4), {}, {"S9|K|4|mg||-"}}},
      {"a character cut between frames is decoded whole",
       ENQ + astm_frame(1, "O|1|S9\r") + astm_frame(2, "R|1|^^^K^1|4|\xC2", false) + astm_frame(3, "\xB5g/L\r") +
           EOT,
       {repeat(ACK, 4), {}, {"S9|K|4|\xC2\xB5g/L||-"}}},
      {"an invalid byte becomes U+FFFD",
       astm_transfer({"O|1|S9", "R|1|^^^K^1|4|\xFFg"}),
       {repeat(ACK, 3), {}, {"S9|K|4|\xEF\xBF\xBDg||-"}}},
      {"everything before ENQ is ignored",
       astm_frame(1, "O|1|S9\r") + "noise" + EOT + astm_transfer({"O|1|S8", "R|1|^^^K^1|4"}),
       {repeat(ACK, 3), {}, {"S8|K|4|||-"}}},
      {"frame without ETX or ETB",
       ENQ + std::string(1, astm::STX) + "1O|1|S9\r\n" + EOT,
       {ACK + NAK, {"frame without ETX/ETB"}, {}}},
      {"checksum cut short",
       ENQ + std::string(1, astm::STX) + "1O|1\x03" "A\n" + EOT,
       {ACK + NAK, {"bad frame checksum"}, {}}},
      {"frame without a number", ENQ + etx_only + EOT, {ACK + NAK, {}, {}}},
      {"instrument times",
       astm_transfer({"O|1|S1", "R|1|^^^A^1|1|||||||||202403011000", "R|2|^^^B^1|1|||||||||20240301",
                      "R|3|^^^C^1|1|||||||||20241301100000", "R|4|^^^D^1|1|||||||||202403011000001",
                      "R|5|^^^E^1|1|||||||||20240301100000+0530", "R|6|^^^F^1|1|||||||||20230229100000"}),
       {repeat(ACK, 8), {},
        {"S1|A|1|||20240301100000", "S1|B|1|||-", "S1|C|1|||-", "S1|D|1|||-", "S1|E|1|||20240301100000",
         "S1|F|1|||-"}}},
      {"a header sets the delimiters for the rest of the batch",
       astm_transfer({"H!;~&", "O!1!S5", "R!1!~~~K~1;~~~X!7!u~v!!N", "L!1"}),
       {repeat(ACK, 5), {}, {"S5|K|7|u~v|N|-"}}},
      {"a short header keeps the defaults",
       astm_transfer({"H|\\^", "O|1|S5", "R|1|^^^K^1|7", "L|1"}),
       {repeat(ACK, 5), {}, {"S5|K|7|||-"}}},
      {"leading digits before the record type are skipped",
       astm_transfer({"1H|\\^&", "2O|1|S5", "3R|1|^^^K^1|7", "4L|1"}),
       {repeat(ACK, 5), {}, {"S5|K|7|||-"}}},
      {"an order field with an empty first component is taken whole",
       astm_transfer({"O|1|^S6 ", "R|1|^^^K^1|7"}),
       {repeat(ACK, 3), {}, {"^S6|K|7|||-"}}},
      {"results with an empty code are dropped",
       astm_transfer({"O|1|S5", "R|1|^^^ ^1|7", "R|2|^^^K^1| 8 |u|r|F"}),
       {repeat(ACK, 4), {}, {"S5|K|8|u|F|-"}}},
      {"ignored codes", astm_transfer(kMessage), {repeat(ACK, 7), {}, {kResults[0]}}, ignoring_hgb},
      {"profile fields", astm_transfer({"O|1|x|S7", "R|1|^K^^^1|7"}), {repeat(ACK, 3), {}, {"S7|K|7|||-"}},
       other_fields},
      {"text unfinished at EOT is dropped, not glued to the next transfer",
       ENQ + astm_frame(1, "R|1|^^^A^1|", false) + EOT + astm_transfer({"O|1|S5", "R|1|^^^K^1|7"}),
       {repeat(ACK, 5), {"incomplete message dropped"}, {"S5|K|7|||-"}}},
      {"text unfinished at a new ENQ is dropped",
       ENQ + astm_frame(1, "R|1|^^^A^1|", false) + astm_transfer({"O|1|S5", "R|1|^^^K^1|7"}),
       {repeat(ACK, 5), {"incomplete message dropped"}, {"S5|K|7|||-"}}},
      {"a stream without LF is cut at the frame limit",
       ENQ + std::string(1, astm::STX) + std::string(kMaxAstmFrameBytes + 10, 'x') + astm_frame(1, "O|1|S5\r") +
           astm_frame(2, "R|1|^^^K^1|7\r") + EOT,
       {ACK + NAK + ACK + ACK, {"frame too long"}, {"S5|K|7|||-"}}},
      {"an overlong message is refused until the next ENQ",
       ENQ + astm_frame(1, "O|1|S4\r") + [&] {
         std::string s;
         // Eighteen ETB frames build one unfinished text. ENQ, frame 1 and the first 17 of these
         // (1,020,000 bytes) make the 19 ACKs; the 18th, reaching 1,080,000, gets the NAK. The R
         // frame after it is refused too, without a second warning, and the next ENQ clears the
         // state for three more ACKs.
         for (int i = 0; i < 18; ++i) s += astm_frame(i + 2, std::string(60000, 'x'), false);
         return s;
       }() + astm_frame(3, "R|1|^^^K^1|7\r") + EOT + astm_transfer({"O|1|S5", "R|1|^^^K^1|7"}),
       {repeat(ACK, 19) + NAK + NAK + repeat(ACK, 3), {"message too long"}, {"S5|K|7|||-"}}},
  };
}

TEST(AstmReceiver, Cases) {
  for (const auto& c : astm_cases()) {
    AstmReceiver r(c.profile);
    // A chunk of 0 feeds the whole input at once, and the default store confirms each held batch,
    // so its results count as stored.
    EXPECT_EQ(feed_in_chunks(r, c.input, 0), c.expected) << c.name;
  }
}

TEST(AstmReceiver, AnySplitGivesTheSameOutput) {
  for (const auto& c : astm_cases()) {
    // Inputs above 65536 bytes run in single bytes only, the split that cuts at every possible
    // place. Smaller ones also run in pieces of 2 and 7, which end at shifting places within a
    // frame.
    for (std::size_t chunk : c.input.size() > 65536 ? std::vector<std::size_t>{1} : std::vector<std::size_t>{1, 2, 7}) {
      AstmReceiver r(c.profile);
      EXPECT_EQ(feed_in_chunks(r, c.input, chunk), c.expected) << c.name << " in pieces of " << chunk;
    }
  }
}

TEST(AstmReceiver, ResultsComeWithTheTerminatorFrameWhoseAckWaitsForTheStore) {
  AstmReceiver r(default_vendor_profile());
  std::string head = ENQ;
  // Sends the records before the terminator as frames 1 to 5. With the ENQ that makes six ACKs,
  // and no results yet, since a batch is complete only at its L record.
  for (int i = 0; i < 5; ++i) head += astm_frame(i + 1, kMessage[i] + "\r");
  const DecodeOutput first = r.feed(head);
  EXPECT_EQ(first.replies, repeat(ACK, 6));
  EXPECT_TRUE(first.results.empty());
  EXPECT_TRUE(first.pending.empty());
  // The terminator frame gives the two results as pending and no reply: an ACK now would tell the
  // instrument that they are stored before they are.
  const DecodeOutput last = r.feed(astm_frame(6, kMessage[5] + "\r"));
  EXPECT_EQ(last.replies, "");
  EXPECT_TRUE(last.results.empty());
  EXPECT_EQ(last.pending.size(), 2u);
  // What comes while the ACK is held waits for it.
  EXPECT_EQ(r.feed(EOT + ENQ), DecodeOutput{});
  // The first ACK is for the held terminator frame and the second for the ENQ that waited behind
  // it; the EOT between them gets no reply. With nothing held any more, confirm and reject return
  // empty output.
  EXPECT_EQ(r.confirm(), (DecodeOutput{ACK + ACK, {}, {}, {}}));
  EXPECT_EQ(r.confirm(), DecodeOutput{});
  EXPECT_EQ(r.reject(), DecodeOutput{});
}

// A final frame whose ACK was held, answered by the store as scripted.
struct HeldCase {
  const char* name;
  std::string input;
  std::vector<bool> stored;
  DecodeText expected;
};

// Builds inputs whose terminator frame is held. A refused frame must be taken as new when it is
// sent again: if its number still counted as received, it would be acknowledged as a repeat and
// its results lost.
std::vector<HeldCase> held_cases() {
  std::string head = ENQ;
  for (int i = 0; i < 5; ++i) head += astm_frame(i + 1, kMessage[i] + "\r");
  // Five records went before it as frames 1 to 5, so the terminator has number 6. Cases append it
  // several times to play an instrument that resends after a NAK.
  const std::string last = astm_frame(6, "L|1|N\r");
  // Seven records before the terminator: it goes as frame 0.
  const std::vector<std::string> long_message = {"H|\\^&", "P|1", "O|1|W7", "R|1|^^^K^1|4", "C|1", "C|2", "C|3"};
  std::string long_head = ENQ;
  // The frames use numbers 1 to 7, so the refused frame 0 tests that going back one number also
  // works across the wrap.
  for (int i = 0; i < 7; ++i) long_head += astm_frame(i + 1, long_message[i] + "\r");
  const std::string frame_0 = astm_frame(0, "L|1\r");
  // A result record that runs on from an ETB frame into the final frame.
  const std::string split_head = ENQ + astm_frame(1, "O|1|S9\r") + astm_frame(2, "R|1|^^^K", false);
  // This frame both finishes the record begun in frame 2 and brings the terminator. Sent again, it
  // gives S9|K|4 only if the refusal also brings back the unfinished text R|1|^^^K; otherwise ^1|4
  // would stand alone.
  const std::string split_last = astm_frame(3, "^1|4\rL|1\r");

  // In each expectation the fourth list holds refused batches, once for each refusal, so two
  // refusals of kMessage list its two results twice. After a refusal the message stays open: the
  // same frame completes it, while EOT or a new ENQ drops it with a warning. In the case with code
  // " " the only result is dropped, so no batch is held and the terminator is acknowledged at
  // once.
  return {
      {"stored: the ACK follows", head + last + EOT, {true}, {repeat(ACK, 7), {}, kResults}},
      {"refused: NAK, and the frame sent again is stored once",
       head + last + last + EOT,
       {false, true},
       {repeat(ACK, 6) + NAK + ACK, {}, kResults, kResults}},
      {"refused twice, then stored",
       head + last + last + last + EOT,
       {false, false, true},
       {repeat(ACK, 6) + NAK + NAK + ACK, {}, kResults, {kResults[0], kResults[1], kResults[0], kResults[1]}}},
      {"frame 0 after 7, refused and sent again",
       long_head + frame_0 + frame_0 + EOT,
       {false, true},
       {repeat(ACK, 8) + NAK + ACK, {}, {"W7|K|4|||-"}, {"W7|K|4|||-"}}},
      {"a record over an ETB frame, refused and sent again",
       split_head + split_last + split_last + EOT,
       {false, true},
       {repeat(ACK, 3) + NAK + ACK, {}, {"S9|K|4|||-"}, {"S9|K|4|||-"}}},
      {"refused, then the transfer ends: the message is dropped",
       head + last + EOT + astm_transfer({"O|1|S5", "R|1|^^^K^1|7", "L|1"}),
       {false},
       {repeat(ACK, 6) + NAK + repeat(ACK, 4), {"incomplete message dropped"}, {"S5|K|7|||-"}, kResults}},
      {"refused, then an ENQ in the middle starts the message anew: stored once",
       head + last + astm_transfer(kMessage),
       {false},
       {repeat(ACK, 6) + NAK + repeat(ACK, 7), {"incomplete message dropped"}, kResults, kResults}},
      {"an ENQ while the ACK is held is answered after it",
       head + last + ENQ + astm_frame(1, "O|1|S5\r") + EOT,
       {true},
       {repeat(ACK, 7) + ACK + ACK, {}, kResults}},
      {"a terminator with no results is answered at once",
       astm_transfer({"O|1|S5", "R|1|^^^ ^1|7", "L|1"}),
       {},
       {repeat(ACK, 4), {}, {}}},
  };
}

TEST(AstmReceiver, HeldAcks) {
  for (const auto& c : held_cases()) {
    // Fed whole, the resent frame already waits inside the receiver when the store refuses; fed in
    // single bytes, it arrives after the answer. Both must give the same replies.
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      AstmReceiver r(default_vendor_profile());
      EXPECT_EQ(feed_in_chunks(r, c.input, chunk, testing::ScriptedStore(c.stored)), c.expected)
          << c.name << " in pieces of " << chunk;
    }
  }
}

// What the store knows a message again by: the records from its header to
// its terminator, the same however the instrument cut them into frames and
// whatever came before the header; the control ID is the header's third
// field, in the header's own delimiters.
TEST(AstmReceiver, AHeldBatchComesWithItsRecordsFromHeaderToTerminator) {
  std::string content;
  for (const auto& r : kMessage) content += r + "\r";
  std::string all_in_one;
  for (const auto& r : kMessage) all_in_one += r + "\r";
  // Frames of 9 text bytes, records running on over ETB frames.
  std::string small_frames = ENQ;
  int n = 1;
  // Each step takes 9 bytes, and the last, possibly shorter, piece closes with ETX while the
  // others end in ETB. The number keeps growing here, and astm_frame reduces it modulo 8.
  for (std::size_t at = 0; at < all_in_one.size(); at += 9) {
    small_frames += astm_frame(n++, all_in_one.substr(at, 9), at + 9 >= all_in_one.size());
  }
  struct Case {
    const char* name;
    std::string input;
    ReceivedMessage expected;
  };
  // The expected content starts at the latest header, so the "Old" header and its P record are
  // absent. In the repeated-frame case substr cuts the ENQ and first frame off the second
  // transfer, leaving frame 2 to follow the doubled frame 1. A digit before the record type stays
  // in the content (1H!) though it is skipped when the header is read, and the control ID C7 is
  // found with ! as the field separator.
  const Case cases[] = {
      {"a frame per record", astm_transfer(kMessage), {content, ""}},
      {"every record in one frame", ENQ + astm_frame(1, all_in_one) + EOT, {content, ""}},
      {"frames cut inside records", small_frames + EOT, {content, ""}},
      {"records of a transfer that an ENQ broke off come before the header",
       ENQ + astm_frame(1, "H|\\^&|||Old\rP|9\r") + astm_transfer(kMessage), {content, ""}},
      {"a repeated frame is not taken twice",
       ENQ + astm_frame(1, kMessage[0] + "\r") + astm_frame(1, kMessage[0] + "\r") +
           astm_transfer(kMessage).substr(1 + astm_frame(1, kMessage[0] + "\r").size()),
       {content, ""}},
      {"the header's control ID", astm_transfer({"H|\\^&|M-42|", "O|1|S1", "R|1|^^^K^1|7", "L|1"}),
       {"H|\\^&|M-42|\rO|1|S1\rR|1|^^^K^1|7\rL|1\r", "M-42"}},
      {"in the header's delimiters", astm_transfer({"1H!\\^&!C7!x", "O!1!S1", "R!1!^^^K^1!7", "L!1"}),
       {"1H!\\^&!C7!x\rO!1!S1\rR!1!^^^K^1!7\rL!1\r", "C7"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {c.input.size(), std::size_t{1}, std::size_t{7}}) {
      AstmReceiver r(default_vendor_profile());
      EXPECT_EQ(testing::held_message(r, c.input, chunk), c.expected) << c.name << " in pieces of " << chunk;
    }
  }
  // Another value is another message.
  std::vector<std::string> other = kMessage;
  // One digit differs from kMessage, 7.9 for 7.8, which is enough to make the content unequal.
  other[3] = "R|1|^^^WBC^1|7.9|10^3/uL|4.0-11.0|N||F||||20240301100000";
  AstmReceiver r(default_vendor_profile());
  EXPECT_NE(testing::held_message(r, astm_transfer(other), 1).content, content);
}

}  // namespace
}  // namespace dv::analyzers

namespace dv::analyzers {
namespace {

// Here each frame ends its record with CR, so finished records pile up, unlike the overlong case
// above, where one unfinished text grows.
TEST(AstmReceiver, RecordsWithoutATerminatorAreCapped) {
  AstmReceiver r(default_vendor_profile());
  std::string input = ENQ;
  // One more than the number of 60000-byte records that fit in the limit, so the last of these
  // frames is the one that goes over it.
  const int frames = static_cast<int>(kMaxAstmRecordBytes / 60000) + 1;
  for (int i = 0; i < frames; ++i) input += astm_frame(i + 1, std::string(60000, 'C') + "\r");
  input += astm_frame(frames + 1, "R|1|^^^K^1|7\r") + EOT + astm_transfer({"O|1|S5", "R|1|^^^K^1|7"});
  const DecodeText got = feed_in_chunks(r, input, 0);
  // ENQ and all but the last big frame make up the first run of ACKs, which is why it equals
  // frames. The last big frame and the R frame are refused with a single warning, and the new ENQ
  // and its two frames are accepted again.
  EXPECT_EQ(got.replies, repeat(ACK, frames) + NAK + NAK + repeat(ACK, 3));
  EXPECT_EQ(got.errors, std::vector<std::string>{"message too long"});
  EXPECT_EQ(got.results, std::vector<std::string>{"S5|K|7|||-"});
}

}  // namespace
}  // namespace dv::analyzers
