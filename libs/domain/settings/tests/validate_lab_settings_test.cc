/*
 * Checks which records validate_lab_settings accepts and which message it gives when it refuses
 * one. The first test applies a small edit to a passing record for each case and compares the
 * error code and message. The second starts from a record that breaks all eighteen checks and
 * mends one at a time, which fixes the order of the checks. The last shows that a passing record
 * stays as it was. In the tables an empty expected message stands for success.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/domain/settings/validate_lab_settings.h"

namespace dv::settings {
namespace {

// These repeat the validator's messages word for word and stand in the order of its checks, so a
// new wording there has to be made here as well.
constexpr std::string_view kLabName = "Lab name is required";
constexpr std::string_view kPrefix = "Bill number prefix: 1-4 letters or digits";
constexpr std::string_view kIdle = "Auto-lock must be between 1 and 60 minutes";
constexpr std::string_view kPrinter = "Printer correction: shift -15 to 15 mm, size 90-110 %";
constexpr std::string_view kBackupHour = "Backup hour must be 0-23";
constexpr std::string_view kLabelSize = "Label size must be 20-110 mm wide and 10-80 mm tall";
constexpr std::string_view kLabels = "Labels: 1 or 2 across, gap up to 10 mm";
constexpr std::string_view kPaper = "Unknown paper size or orientation";
constexpr std::string_view kOffsets = "Content offsets are 0\u201380 mm";
constexpr std::string_view kCustom = "Custom paper is 10\u2013500 mm each side";
constexpr std::string_view kHeaderSizes = "Logo 24\u2013120 px, name 14\u201336 pt, header text 7\u201314 pt";
constexpr std::string_view kBillScales = "Bill header sizes are 70\u2013150 %";
constexpr std::string_view kCopies = "Dot-matrix copies are 1\u20133";
constexpr std::string_view kFooters = "Footer lines max 200 characters";
constexpr std::string_view kLogo = "Logo must be a PNG or JPEG under 200 KB";
constexpr std::string_view kAccent = "Report colour must be a hex colour like #0f766e";
constexpr std::string_view kHeaderLayout = "Unknown report header layout or style";
constexpr std::string_view kStateCode = "GST state code is 2 digits, e.g. 32 for Kerala";
// Can serve as the mark for success because no refusal has an empty message.
constexpr std::string_view kPass = "";

// A record that passes: the defaults with a lab name.
LabSettings valid() {
  // The default lab name is empty, which the first check refuses, so the defaults do not pass by
  // themselves. The other defaults do.
  auto s = default_lab_settings();
  s.lab_name = "Ganesh Labs";
  return s;
}

// n counts units, not bytes: 200 times U+00E9 gives 400 bytes but 200 characters, the difference
// that matters for the footer limit.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

std::string png_url(std::size_t total_bytes) {
  // total_bytes includes the 22-byte prefix, so 280000 gives 279,978 filler letters; a total below
  // 22 would cut the prefix short. The filler need not be an image, because the validator looks
  // only at prefix and length.
  std::string url = "data:image/png;base64,";
  url.resize(total_bytes, 'A');
  return url;
}

struct Case {
  std::string_view name;
  // Applied to a record that passes, so a refusal can come only from what the edit changed.
  std::function<void(LabSettings&)> edit;
  std::string_view message;  // empty: the record passes
};

TEST(ValidateLabSettings, EachTestAcceptsItsRangeAndAnswersItsMessage) {
  // The numbers follow the order of the checks in validate_lab_settings. Bounds are tried from
  // both sides: idle 1 and 60 pass, 0 and 61 fail. Some refusals turn on bytes. Q with U+00C9 is
  // three bytes long, within the limit of four, and fails because the last two are not ASCII. Two
  // Arabic-Indic digits take four bytes and so fail the length of two.
  const std::vector<Case> cases = {
      {"valid record", [](LabSettings&) {}, kPass},
      // 1
      {"empty name", [](LabSettings& s) { s.lab_name = ""; }, kLabName},
      {"name of blanks", [](LabSettings& s) { s.lab_name = " \t\n "; }, kLabName},
      {"name of Unicode blanks", [](LabSettings& s) { s.lab_name = "\u00A0\u2003\u3000"; }, kLabName},
      {"name with blanks around", [](LabSettings& s) { s.lab_name = "  Lab  "; }, kPass},
      // 2
      {"prefix lower case and digits", [](LabSettings& s) { s.invoice_prefix = "ab12"; }, kPass},
      {"prefix of one", [](LabSettings& s) { s.invoice_prefix = "Q"; }, kPass},
      {"empty prefix", [](LabSettings& s) { s.invoice_prefix = ""; }, kPrefix},
      {"prefix of five", [](LabSettings& s) { s.invoice_prefix = "ABCDE"; }, kPrefix},
      {"prefix with hyphen", [](LabSettings& s) { s.invoice_prefix = "Q-1"; }, kPrefix},
      {"prefix with non-ASCII letter", [](LabSettings& s) { s.invoice_prefix = "Q\u00C9"; }, kPrefix},
      {"prefix with blank", [](LabSettings& s) { s.invoice_prefix = " QM"; }, kPrefix},
      // 3
      {"idle 1", [](LabSettings& s) { s.idle_minutes = 1; }, kPass},
      {"idle 60", [](LabSettings& s) { s.idle_minutes = 60; }, kPass},
      {"idle 0", [](LabSettings& s) { s.idle_minutes = 0; }, kIdle},
      {"idle 61", [](LabSettings& s) { s.idle_minutes = 61; }, kIdle},
      // 4
      {"shift -15", [](LabSettings& s) { s.printer_shift_mm = -15; }, kPass},
      {"shift 15", [](LabSettings& s) { s.printer_shift_mm = 15; }, kPass},
      {"shift 15.5", [](LabSettings& s) { s.printer_shift_mm = 15.5; }, kPrinter},
      {"shift -15.01", [](LabSettings& s) { s.printer_shift_mm = -15.01; }, kPrinter},
      {"shift NaN", [](LabSettings& s) { s.printer_shift_mm = std::numeric_limits<double>::quiet_NaN(); }, kPrinter},
      {"scale 90", [](LabSettings& s) { s.printer_scale_pct = 90; }, kPass},
      {"scale 110", [](LabSettings& s) { s.printer_scale_pct = 110; }, kPass},
      {"scale 89.9", [](LabSettings& s) { s.printer_scale_pct = 89.9; }, kPrinter},
      {"scale 110.1", [](LabSettings& s) { s.printer_scale_pct = 110.1; }, kPrinter},
      // 5
      {"backup hour 23", [](LabSettings& s) { s.backup_hour = 23; }, kPass},
      {"backup hour 24", [](LabSettings& s) { s.backup_hour = 24; }, kBackupHour},
      // 6
      {"label 20 x 10", [](LabSettings& s) { s.label_width_mm = 20; s.label_height_mm = 10; }, kPass},
      {"label 110 x 80", [](LabSettings& s) { s.label_width_mm = 110; s.label_height_mm = 80; }, kPass},
      {"label width 19", [](LabSettings& s) { s.label_width_mm = 19; }, kLabelSize},
      {"label width 111", [](LabSettings& s) { s.label_width_mm = 111; }, kLabelSize},
      {"label height 9", [](LabSettings& s) { s.label_height_mm = 9; }, kLabelSize},
      {"label height 81", [](LabSettings& s) { s.label_height_mm = 81; }, kLabelSize},
      // 7
      {"two columns, gap 10", [](LabSettings& s) { s.label_columns = 2; s.label_gap_mm = 10; }, kPass},
      {"no columns", [](LabSettings& s) { s.label_columns = 0; }, kLabels},
      {"three columns", [](LabSettings& s) { s.label_columns = 3; }, kLabels},
      {"gap 11", [](LabSettings& s) { s.label_gap_mm = 11; }, kLabels},
      // 8
      {"report paper A5", [](LabSettings& s) { s.paper = "A5"; }, kPass},
      {"report paper a4", [](LabSettings& s) { s.paper = "a4"; }, kPaper},
      {"bill paper a4", [](LabSettings& s) { s.bill_paper = "a4"; }, kPass},
      {"bill paper dot_matrix_full", [](LabSettings& s) { s.bill_paper = "dot_matrix_full"; }, kPass},
      {"bill paper A4", [](LabSettings& s) { s.bill_paper = "A4"; }, kPaper},
      {"bill paper thermal_72", [](LabSettings& s) { s.bill_paper = "thermal_72"; }, kPaper},
      {"orientation landscape", [](LabSettings& s) { s.bill_orientation = "landscape"; }, kPass},
      {"orientation Landscape", [](LabSettings& s) { s.bill_orientation = "Landscape"; }, kPaper},
      {"report placement a4-top", [](LabSettings& s) { s.report_placement = "a4-top"; }, kPass},
      {"report placement A4-top", [](LabSettings& s) { s.report_placement = "A4-top"; }, kPaper},
      {"bill placement empty", [](LabSettings& s) { s.bill_placement = ""; }, kPaper},
      // 9
      {"offsets 80", [](LabSettings& s) {
         // The limit itself passes in all four fields at once. The next four rows go one past it
         // in one field each, so a field dropped from the condition would be noticed.
         s.content_offset_mm = s.content_bottom_offset_mm = 80;
         s.bill_content_offset_mm = s.bill_content_bottom_offset_mm = 80;
       }, kPass},
      {"content offset 81", [](LabSettings& s) { s.content_offset_mm = 81; }, kOffsets},
      {"content bottom offset 81", [](LabSettings& s) { s.content_bottom_offset_mm = 81; }, kOffsets},
      {"bill content offset 81", [](LabSettings& s) { s.bill_content_offset_mm = 81; }, kOffsets},
      {"bill content bottom offset 81", [](LabSettings& s) { s.bill_content_bottom_offset_mm = 81; }, kOffsets},
      // 10
      {"custom 10 x 500", [](LabSettings& s) { s.bill_custom_width_mm = 10; s.bill_custom_height_mm = 500; }, kPass},
      {"custom width 5 on a5 paper", [](LabSettings& s) { s.bill_custom_width_mm = 5; }, kCustom},
      {"custom height 501", [](LabSettings& s) { s.bill_custom_height_mm = 501; }, kCustom},
      // 11
      {"header at lower bounds", [](LabSettings& s) {
         // Three fields share one message. In this row and the next they sit on their bounds
         // together; the rows after that push one field at a time past an end.
         s.logo_size_px = 24; s.name_size_pt = 14; s.header_right_size_pt = 7;
       }, kPass},
      {"header at upper bounds", [](LabSettings& s) {
         s.logo_size_px = 120; s.name_size_pt = 36; s.header_right_size_pt = 14;
       }, kPass},
      {"logo 23 px", [](LabSettings& s) { s.logo_size_px = 23; }, kHeaderSizes},
      {"logo 121 px", [](LabSettings& s) { s.logo_size_px = 121; }, kHeaderSizes},
      {"name 13.9 pt", [](LabSettings& s) { s.name_size_pt = 13.9; }, kHeaderSizes},
      {"name 36.5 pt", [](LabSettings& s) { s.name_size_pt = 36.5; }, kHeaderSizes},
      {"header text 6.9 pt", [](LabSettings& s) { s.header_right_size_pt = 6.9; }, kHeaderSizes},
      {"header text 14.1 pt", [](LabSettings& s) { s.header_right_size_pt = 14.1; }, kHeaderSizes},
      // 12
      {"bill scales at bounds", [](LabSettings& s) {
         // Lower and upper bounds are mixed in one record, since the three scales are checked
         // independently of one another.
         s.bill_logo_scale = 70; s.bill_name_scale = 150; s.bill_address_scale = 70;
       }, kPass},
      {"bill logo scale 69", [](LabSettings& s) { s.bill_logo_scale = 69; }, kBillScales},
      {"bill name scale 151", [](LabSettings& s) { s.bill_name_scale = 151; }, kBillScales},
      {"bill address scale 0", [](LabSettings& s) { s.bill_address_scale = 0; }, kBillScales},
      // 13
      {"copies 3", [](LabSettings& s) { s.dot_matrix_copies = 3; }, kPass},
      {"copies 0", [](LabSettings& s) { s.dot_matrix_copies = 0; }, kCopies},
      {"copies 4", [](LabSettings& s) { s.dot_matrix_copies = 4; }, kCopies},
      // 14
      {"footers of 200 two-byte characters", [](LabSettings& s) {
         // Each footer is 400 bytes long, so a limit counted in bytes would refuse it.
         s.thermal_footer_text = repeat("\u00E9", 200);
         s.dot_matrix_footer_text = repeat("\u00E9", 200);
       }, kPass},
      {"thermal footer of 201", [](LabSettings& s) { s.thermal_footer_text = repeat("a", 201); }, kFooters},
      {"dot-matrix footer of 201", [](LabSettings& s) { s.dot_matrix_footer_text = repeat("a", 201); }, kFooters},
      {"report footer of any length", [](LabSettings& s) { s.report_footer = repeat("a", 5000); }, kPass},
      // 15
      {"no logo", [](LabSettings& s) { s.logo_data_url = ""; }, kPass},
      {"bare png prefix", [](LabSettings& s) { s.logo_data_url = "data:image/png;base64,"; }, kPass},
      {"jpeg", [](LabSettings& s) { s.logo_data_url = "data:image/jpeg;base64,/9j/"; }, kPass},
      {"png of 280000 bytes", [](LabSettings& s) { s.logo_data_url = png_url(280000); }, kPass},
      {"png of 280001 bytes", [](LabSettings& s) { s.logo_data_url = png_url(280001); }, kLogo},
      {"gif", [](LabSettings& s) { s.logo_data_url = "data:image/gif;base64,R0lGOD"; }, kLogo},
      {"upper-case scheme", [](LabSettings& s) { s.logo_data_url = "DATA:image/png;base64,iV"; }, kLogo},
      {"short prefix", [](LabSettings& s) { s.logo_data_url = "data:image/png"; }, kLogo},
      // 16
      {"accent upper-case hex", [](LabSettings& s) { s.report_accent = "#0F766E"; }, kPass},
      {"accent of five digits", [](LabSettings& s) { s.report_accent = "#0f766"; }, kAccent},
      {"accent without hash", [](LabSettings& s) { s.report_accent = "0f766e1"; }, kAccent},
      {"accent not hex", [](LabSettings& s) { s.report_accent = "#0g766e"; }, kAccent},
      {"accent too long", [](LabSettings& s) { s.report_accent = "#0f766e0"; }, kAccent},
      // 17
      {"layout centered, style band", [](LabSettings& s) {
         // Both words differ from the defaults "classic" and "line", so this row covers entries
         // that the valid record does not.
         s.report_header_layout = "centered"; s.report_header_style = "band";
       }, kPass},
      {"layout Classic", [](LabSettings& s) { s.report_header_layout = "Classic"; }, kHeaderLayout},
      {"style box", [](LabSettings& s) { s.report_header_style = "box"; }, kHeaderLayout},
      // 18
      {"state code empty", [](LabSettings& s) { s.state_code = ""; }, kPass},
      {"state code 07", [](LabSettings& s) { s.state_code = "07"; }, kPass},
      {"state code of one digit", [](LabSettings& s) { s.state_code = "7"; }, kStateCode},
      {"state code of three digits", [](LabSettings& s) { s.state_code = "320"; }, kStateCode},
      {"state code digit and letter", [](LabSettings& s) { s.state_code = "3A"; }, kStateCode},
      {"state code of Arabic-Indic digits", [](LabSettings& s) { s.state_code = "\u0663\u0662"; }, kStateCode},
  };
  for (const auto& c : cases) {
    // A new record for each case, so that no edit carries over into the next.
    auto s = valid();
    c.edit(s);
    auto r = validate_lab_settings(s);
    if (c.message.empty()) {
      // What follows << is evaluated only when the check fails. That matters because calling
      // error() on a successful result is undefined.
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message;
    } else {
      // ASSERT and not EXPECT: the next lines call error(), which is undefined on a successful
      // result, so the test has to stop here. The remaining cases are then not run.
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().code, ErrorCode::Validation) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
}

TEST(ValidateLabSettings, OnlyTheEarliestFailureIsAnswered) {
  // Every test fails; removing the cause of each failure in turn uncovers the
  // next message in the fixed order.
  const std::vector<std::pair<std::function<void(LabSettings&)>, std::string_view>> chain = {
      {[](LabSettings& s) { s.lab_name = "Lab"; }, kPrefix},
      {[](LabSettings& s) { s.invoice_prefix = "QM"; }, kIdle},
      {[](LabSettings& s) { s.idle_minutes = 5; }, kPrinter},
      {[](LabSettings& s) { s.printer_scale_pct = 100; }, kBackupHour},
      {[](LabSettings& s) { s.backup_hour = 1; }, kLabelSize},
      {[](LabSettings& s) { s.label_width_mm = 50; }, kLabels},
      {[](LabSettings& s) { s.label_columns = 1; }, kPaper},
      {[](LabSettings& s) { s.paper = "A4"; }, kOffsets},
      {[](LabSettings& s) { s.bill_content_offset_mm = 0; }, kCustom},
      {[](LabSettings& s) { s.bill_custom_height_mm = 100; }, kHeaderSizes},
      {[](LabSettings& s) { s.header_right_size_pt = 9; }, kBillScales},
      {[](LabSettings& s) { s.bill_name_scale = 100; }, kCopies},
      {[](LabSettings& s) { s.dot_matrix_copies = 2; }, kFooters},
      {[](LabSettings& s) { s.dot_matrix_footer_text = ""; }, kLogo},
      {[](LabSettings& s) { s.logo_data_url = ""; }, kAccent},
      {[](LabSettings& s) { s.report_accent = "#abcdef"; }, kHeaderLayout},
      {[](LabSettings& s) { s.report_header_style = "band"; }, kStateCode},
      {[](LabSettings& s) { s.state_code = "32"; }, kPass},
  };
  // From here each of the eighteen checks is broken through a single field, so that one edit in
  // chain mends it. Where a check covers several fields, the others keep passing defaults:
  // printer_scale_pct becomes 120 while printer_shift_mm stays 0. A new check in the validator
  // needs a broken field here and a step in chain at the matching place.
  LabSettings s = default_lab_settings();
  s.lab_name = " ";
  // Four bytes long, so the length is allowed and the hyphen alone causes the refusal.
  s.invoice_prefix = "QM-1";
  s.idle_minutes = 0;
  s.printer_scale_pct = 120;
  s.backup_hour = 30;
  s.label_width_mm = 5;
  s.label_columns = 4;
  s.paper = "Letter";
  s.bill_content_offset_mm = 100;
  s.bill_custom_height_mm = 9;
  s.header_right_size_pt = 20;
  s.bill_name_scale = 10;
  s.dot_matrix_copies = 9;
  s.dot_matrix_footer_text = repeat("x", 300);
  // At 26 bytes this is longer than the PNG prefix, so it gets past the length test and fails on
  // the image type.
  s.logo_data_url = "data:image/svg+xml;base64,";
  s.report_accent = "red";
  s.report_header_style = "shadow";
  // The right length, but letters in place of digits.
  s.state_code = "KL";
  // Before any repair the name check answers, although the other seventeen would fail too.
  ASSERT_EQ(validate_lab_settings(s).error().message, kLabName);
  // Each pair holds a repair and the message expected right after it. Once lab_name is "Lab", the
  // prefix "QM-1" is the first thing wrong; once that is "QM", the idle time of 0 answers, and so
  // on down to the state code.
  for (const auto& [fix, next] : chain) {
    // The repairs add up in the same record, so the steps depend on their order: a step moved
    // forward would still be answered with the message of an earlier check.
    fix(s);
    auto r = validate_lab_settings(s);
    // Reached at the last step, when nothing broken is left.
    if (next.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value()) << next;
      EXPECT_EQ(r.error().message, next);
    }
  }
}

TEST(ValidateLabSettings, ChangesNothing) {
  auto s = valid();
  // Blanks around the name and lower-case letters in the prefix pass as they are. A caller that
  // wants them trimmed or upper-cased has to do so itself, since validation returns no record.
  s.lab_name = "  Lab  ";
  s.invoice_prefix = "ab";
  // The validator does not look at backup_dir, so its blanks cause no refusal either.
  s.backup_dir = "  /x  ";
  // A full copy, so the comparison at the end covers the whole record and not just the three
  // fields set above.
  const auto before = s;
  ASSERT_TRUE(validate_lab_settings(s).has_value());
  EXPECT_EQ(s, before);
}

}  // namespace
}  // namespace dv::settings
