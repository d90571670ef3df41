#pragma once
// The lab settings record's declaration: its 67 fields in record order, each
// with its JSON key and codec. The JSON form (lab_settings_json.h) and the
// front end's type come from this one table.
#include "dv/core/record/table.h"
#include "dv/domain/settings/lab_settings.h"

namespace dv::settings {

#define DV_FIELD(codec, name) codec(#name, &LabSettings::name)
constexpr auto declare_record(record::Of<LabSettings>) {
  using namespace record::fields;
  return record::table<LabSettings>(
      "LabSettings",
      DV_FIELD(text, lab_name),
      DV_FIELD(text, address),
      DV_FIELD(text, phone),
      DV_FIELD(text, email),
      DV_FIELD(text, registration_no),
      DV_FIELD(text, nabl_no),
      DV_FIELD(text, gstin),
      DV_FIELD(text, state_code),
      DV_FIELD(text, logo_data_url),
      DV_FIELD(u32, logo_size_px),
      DV_FIELD(real, name_size_pt),
      DV_FIELD(real, header_right_size_pt),
      DV_FIELD(text, header_right_text),
      DV_FIELD(boolean, show_footer),
      DV_FIELD(text, report_footer),
      DV_FIELD(boolean, hide_header),
      DV_FIELD(boolean, header_first_page_only),
      DV_FIELD(boolean, hide_footer),
      DV_FIELD(u32, content_offset_mm),
      DV_FIELD(u32, content_bottom_offset_mm),
      DV_FIELD(text, paper),
      DV_FIELD(text, report_placement),
      DV_FIELD(text, bill_paper),
      DV_FIELD(text, bill_orientation),
      DV_FIELD(u32, bill_custom_width_mm),
      DV_FIELD(u32, bill_custom_height_mm),
      DV_FIELD(text, bill_placement),
      DV_FIELD(boolean, bill_hide_header),
      DV_FIELD(boolean, bill_hide_footer),
      DV_FIELD(u32, bill_content_offset_mm),
      DV_FIELD(u32, bill_content_bottom_offset_mm),
      DV_FIELD(u32, bill_logo_scale),
      DV_FIELD(u32, bill_name_scale),
      DV_FIELD(u32, bill_address_scale),
      DV_FIELD(text, thermal_header_lines),
      DV_FIELD(text, thermal_footer_text),
      DV_FIELD(boolean, thermal_show_logo),
      DV_FIELD(u32, dot_matrix_copies),
      DV_FIELD(boolean, dot_matrix_hide_header),
      DV_FIELD(text, dot_matrix_header_lines),
      DV_FIELD(text, dot_matrix_footer_text),
      DV_FIELD(text, invoice_prefix),
      DV_FIELD(boolean, report_show_qr),
      DV_FIELD(boolean, report_mark_reprints),
      DV_FIELD(text, report_accent),
      DV_FIELD(text, report_header_layout),
      DV_FIELD(text, report_header_style),
      DV_FIELD(boolean, report_watermark),
      DV_FIELD(real, printer_shift_mm),
      DV_FIELD(real, printer_scale_pct),
      DV_FIELD(u32, label_width_mm),
      DV_FIELD(u32, label_height_mm),
      DV_FIELD(u32, label_columns),
      DV_FIELD(u32, label_gap_mm),
      DV_FIELD(boolean, label_show_name),
      DV_FIELD(boolean, label_show_age_sex),
      DV_FIELD(boolean, label_show_sample_type),
      DV_FIELD(boolean, label_show_date),
      DV_FIELD(boolean, require_verification),
      DV_FIELD(boolean, show_tested_by),
      DV_FIELD(boolean, show_verified_by),
      DV_FIELD(text, signatory_name),
      DV_FIELD(text, signatory_qualification),
      DV_FIELD(text, signatory_registration),
      DV_FIELD(u32, idle_minutes),
      DV_FIELD(text, backup_dir),
      DV_FIELD(u32, backup_hour));
}
#undef DV_FIELD

static_assert(record::table_of<LabSettings>.size == kLabSettingsFieldCount);

}  // namespace dv::settings

// The record's reader is its own (lab_settings_json.h): a missing member takes
// its default and an array gives the values by position. Declared here so that
// no reader is ever made from the table for it.
template <>
struct dv::json::Decode<dv::settings::LabSettings> {
  static Status read(const Value& v, dv::settings::LabSettings& out);
};
