/*
 * Checks a LabSettings record against fixed limits and word lists and answers with success or one
 * validation error. The small helpers judge a single value and hold no state;
 * validate_lab_settings goes through the record group by group and returns at the first failure. A
 * record with several bad fields therefore gives one message at a time, and the order of the
 * checks decides which. The record is only read: nothing is trimmed, clamped or corrected.
 */
#include "dv/domain/settings/validate_lab_settings.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "dv/core/unicode.h"

namespace dv::settings {
namespace {

// Plain comparisons do not depend on the locale, and the bytes of non-ASCII UTF-8 letters fail
// them whether char is signed or not.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool between(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return v >= lo && v <= hi; }
// Written so that a NaN fails every range.
bool between(double v, double lo, double hi) { return v >= lo && v <= hi; }

template <std::size_t N>
bool one_of(std::string_view v, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// Report papers are upper case and bill papers lower case, and one_of compares exactly: "a4" fails
// as a report paper, "A4" as a bill paper.
constexpr std::array<std::string_view, 2> kReportPapers{"A4", "A5"};
constexpr std::array<std::string_view, 8> kBillPapers{"a4",         "a5",         "a6",              "custom",
                                                      "thermal_80", "thermal_58", "dot_matrix_half", "dot_matrix_full"};
constexpr std::array<std::string_view, 2> kOrientations{"portrait", "landscape"};
constexpr std::array<std::string_view, 2> kPlacements{"a4-top", "physical"};
constexpr std::array<std::string_view, 3> kHeaderLayouts{"classic", "centered", "reversed"};
constexpr std::array<std::string_view, 2> kHeaderStyles{"line", "band"};

constexpr std::size_t kMaxFooterChars = 200;
// Limits the whole data URL, not the decoded image. Base64 turns 3 bytes into 4, so an image of
// 200,000 bytes takes about 266,700 characters plus the prefix.
constexpr std::size_t kMaxLogoBytes = 280000;
constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

bool valid_invoice_prefix(std::string_view p) {
  return !p.empty() && p.size() <= 4 && std::all_of(p.begin(), p.end(), is_ascii_alnum);
}

bool valid_logo(std::string_view url) {
  if (url.empty()) return true;
  // The shorter prefix sets the lower bound, so a bare PNG prefix of 22 bytes still passes; what
  // follows the prefix is not looked at.
  if (url.size() < kPngPrefix.size() || url.size() > kMaxLogoBytes) return false;
  return url.starts_with(kPngPrefix) || url.starts_with(kJpegPrefix);
}

bool valid_accent(std::string_view c) {
  // The length is tested first so that c[0] and begin() + 1 lie within the text.
  return c.size() == 7 && c[0] == '#' && std::all_of(c.begin() + 1, c.end(), is_hex_digit);
}

bool valid_state_code(std::string_view c) {
  return c.empty() || (c.size() == 2 && is_ascii_digit(c[0]) && is_ascii_digit(c[1]));
}

}  // namespace

Result<void> validate_lab_settings(const LabSettings& s) {
  auto fail = [](const char* message) { return std::unexpected(ApiError::validation(message)); };

  if (trim(s.lab_name).empty()) return fail("Lab name is required");
  if (!valid_invoice_prefix(s.invoice_prefix)) return fail("Bill number prefix: 1-4 letters or digits");
  if (!between(s.idle_minutes, 1, 60)) return fail("Auto-lock must be between 1 and 60 minutes");
  if (!between(s.printer_shift_mm, -15.0, 15.0) || !between(s.printer_scale_pct, 90.0, 110.0)) {
    return fail("Printer correction: shift -15 to 15 mm, size 90-110 %");
  }
  if (s.backup_hour > 23) return fail("Backup hour must be 0-23");
  if (!between(s.label_width_mm, 20, 110) || !between(s.label_height_mm, 10, 80)) {
    return fail("Label size must be 20-110 mm wide and 10-80 mm tall");
  }
  if (!between(s.label_columns, 1, 2) || s.label_gap_mm > 10) return fail("Labels: 1 or 2 across, gap up to 10 mm");
  if (!one_of(s.paper, kReportPapers) || !one_of(s.bill_paper, kBillPapers) ||
      !one_of(s.bill_orientation, kOrientations) || !one_of(s.report_placement, kPlacements) ||
      !one_of(s.bill_placement, kPlacements)) {
    return fail("Unknown paper size or orientation");
  }
  if (s.content_offset_mm > 80 || s.content_bottom_offset_mm > 80 || s.bill_content_offset_mm > 80 ||
      s.bill_content_bottom_offset_mm > 80) {
    return fail("Content offsets are 0\u201380 mm");
  }
  // Checked even when bill_paper is not "custom".
  if (!between(s.bill_custom_width_mm, 10, 500) || !between(s.bill_custom_height_mm, 10, 500)) {
    return fail("Custom paper is 10\u2013500 mm each side");
  }
  if (!between(s.logo_size_px, 24, 120) || !between(s.name_size_pt, 14.0, 36.0) ||
      !between(s.header_right_size_pt, 7.0, 14.0)) {
    return fail("Logo 24\u2013120 px, name 14\u201336 pt, header text 7\u201314 pt");
  }
  if (!between(s.bill_logo_scale, 70, 150) || !between(s.bill_address_scale, 70, 150) ||
      !between(s.bill_name_scale, 70, 150)) {
    return fail("Bill header sizes are 70\u2013150 %");
  }
  if (!between(s.dot_matrix_copies, 1, 3)) return fail("Dot-matrix copies are 1\u20133");
  // Counts characters, not bytes: 200 two-byte letters pass. report_footer has no limit here.
  if (char_count(s.thermal_footer_text) > kMaxFooterChars || char_count(s.dot_matrix_footer_text) > kMaxFooterChars) {
    return fail("Footer lines max 200 characters");
  }
  if (!valid_logo(s.logo_data_url)) return fail("Logo must be a PNG or JPEG under 200 KB");
  if (!valid_accent(s.report_accent)) return fail("Report colour must be a hex colour like #0f766e");
  if (!one_of(s.report_header_layout, kHeaderLayouts) || !one_of(s.report_header_style, kHeaderStyles)) {
    return fail("Unknown report header layout or style");
  }
  if (!valid_state_code(s.state_code)) return fail("GST state code is 2 digits, e.g. 32 for Kerala");
  return {};
}

}  // namespace dv::settings
