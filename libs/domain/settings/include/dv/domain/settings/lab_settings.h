#pragma once
// The lab's own profile and working options: one record per installation,
// stored whole and read afresh by every command that needs it. The member
// order is the order of the JSON form (written, and read by position), and
// each initialiser is the field's default.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dv::settings {

struct LabSettings {
  // Lab profile
  std::string lab_name;
  std::string address;
  std::string phone;
  std::string email;
  std::string registration_no;
  std::string nabl_no;
  std::string gstin;
  std::string state_code = "32";
  std::string logo_data_url;  // "data:image/png;base64,…" or jpeg, or empty
  // Report letterhead and page
  std::uint32_t logo_size_px = 56;
  double name_size_pt = 20.0;
  double header_right_size_pt = 9.5;
  std::string header_right_text;  // one item per line
  bool show_footer = true;
  std::string report_footer = "Results relate only to the sample received. Please correlate clinically.";
  bool hide_header = false;
  bool header_first_page_only = false;
  bool hide_footer = false;
  std::uint32_t content_offset_mm = 0;
  std::uint32_t content_bottom_offset_mm = 0;
  std::string paper = "A4";
  std::string report_placement = "physical";
  // Bill layout
  std::string bill_paper = "a5";
  std::string bill_orientation = "portrait";
  std::uint32_t bill_custom_width_mm = 105;
  std::uint32_t bill_custom_height_mm = 148;
  std::string bill_placement = "physical";
  bool bill_hide_header = false;
  bool bill_hide_footer = false;
  std::uint32_t bill_content_offset_mm = 0;
  std::uint32_t bill_content_bottom_offset_mm = 0;
  std::uint32_t bill_logo_scale = 100;
  std::uint32_t bill_name_scale = 100;
  std::uint32_t bill_address_scale = 100;
  // Thermal receipt
  std::string thermal_header_lines;
  std::string thermal_footer_text = "Thank you \u00B7 Get well soon";
  bool thermal_show_logo = false;
  // Dot-matrix bill
  std::uint32_t dot_matrix_copies = 1;
  bool dot_matrix_hide_header = true;
  std::string dot_matrix_header_lines;
  std::string dot_matrix_footer_text;
  // Bill numbering
  std::string invoice_prefix = "QM";
  // Report options
  bool report_show_qr = true;
  bool report_mark_reprints = false;
  std::string report_accent = "#111111";
  std::string report_header_layout = "classic";
  std::string report_header_style = "line";
  bool report_watermark = false;
  // Printer correction (printed A4 and A5 pages only)
  double printer_shift_mm = 0.0;
  double printer_scale_pct = 100.0;
  // Sample labels
  std::uint32_t label_width_mm = 50;
  std::uint32_t label_height_mm = 25;
  std::uint32_t label_columns = 1;
  std::uint32_t label_gap_mm = 2;
  bool label_show_name = true;
  bool label_show_age_sex = true;
  bool label_show_sample_type = true;
  bool label_show_date = false;
  // Verification and signatory
  bool require_verification = false;
  bool show_tested_by = true;
  bool show_verified_by = true;
  std::string signatory_name;
  std::string signatory_qualification;
  std::string signatory_registration;
  // Auto-lock and backup
  std::uint32_t idle_minutes = 5;
  std::string backup_dir;  // empty: the default backup folder
  std::uint32_t backup_hour = 20;

  bool operator==(const LabSettings&) const = default;
};

inline constexpr std::size_t kLabSettingsFieldCount = 67;

// The record a fresh installation starts from, and where every reader takes a
// missing field from.
inline LabSettings default_lab_settings() { return LabSettings{}; }

}  // namespace dv::settings
