/*
 * Pairs the key of each LabSettings member with a pointer to that member, so that code can walk
 * the record in a loop instead of naming fields one by one. The table is a compile-time constant
 * and holds no settings; a pointer yields a value only when applied to a record. The readers in
 * lab_settings_read.cc take their keys and order from the table in lab_settings_record.h, so a
 * field added, renamed or moved must be changed in both.
 */
#pragma once
// The 67 fields of LabSettings in record order, with their JSON keys: the one
// table the writer and both readers walk.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dv/domain/settings/lab_settings.h"

namespace dv::settings::detail {

using FieldMember = std::variant<std::string LabSettings::*, std::uint32_t LabSettings::*, double LabSettings::*,
                                 bool LabSettings::*>;

// The variant's active alternative tells the field's type, so a visitor can choose the handling
// for text, whole number, real or boolean. The key views a string literal and never expires.
struct FieldDef {
  std::string_view key;
  FieldMember member;
};

// The key is the member's own spelling: DV_FIELD(paper) becomes FieldDef{"paper",
// &LabSettings::paper}, so renaming a member also changes its key.
#define DV_FIELD(name) FieldDef{#name, &LabSettings::name}
// An entry too many fails to compile, but one too few does not: the last element would then have
// an empty key and a null member pointer.
inline constexpr std::array<FieldDef, kLabSettingsFieldCount> kFields{{
    DV_FIELD(lab_name),
    DV_FIELD(address),
    DV_FIELD(phone),
    DV_FIELD(email),
    DV_FIELD(registration_no),
    DV_FIELD(nabl_no),
    DV_FIELD(gstin),
    DV_FIELD(state_code),
    DV_FIELD(logo_data_url),
    DV_FIELD(logo_size_px),
    DV_FIELD(name_size_pt),
    DV_FIELD(header_right_size_pt),
    DV_FIELD(header_right_text),
    DV_FIELD(show_footer),
    DV_FIELD(report_footer),
    DV_FIELD(hide_header),
    DV_FIELD(header_first_page_only),
    DV_FIELD(hide_footer),
    DV_FIELD(content_offset_mm),
    DV_FIELD(content_bottom_offset_mm),
    DV_FIELD(paper),
    DV_FIELD(report_placement),
    DV_FIELD(bill_paper),
    DV_FIELD(bill_orientation),
    DV_FIELD(bill_custom_width_mm),
    DV_FIELD(bill_custom_height_mm),
    DV_FIELD(bill_placement),
    DV_FIELD(bill_hide_header),
    DV_FIELD(bill_hide_footer),
    DV_FIELD(bill_content_offset_mm),
    DV_FIELD(bill_content_bottom_offset_mm),
    DV_FIELD(bill_logo_scale),
    DV_FIELD(bill_name_scale),
    DV_FIELD(bill_address_scale),
    DV_FIELD(thermal_header_lines),
    DV_FIELD(thermal_footer_text),
    DV_FIELD(thermal_show_logo),
    DV_FIELD(dot_matrix_copies),
    DV_FIELD(dot_matrix_hide_header),
    DV_FIELD(dot_matrix_header_lines),
    DV_FIELD(dot_matrix_footer_text),
    DV_FIELD(invoice_prefix),
    DV_FIELD(report_show_qr),
    DV_FIELD(report_mark_reprints),
    DV_FIELD(report_accent),
    DV_FIELD(report_header_layout),
    DV_FIELD(report_header_style),
    DV_FIELD(report_watermark),
    DV_FIELD(printer_shift_mm),
    DV_FIELD(printer_scale_pct),
    DV_FIELD(label_width_mm),
    DV_FIELD(label_height_mm),
    DV_FIELD(label_columns),
    DV_FIELD(label_gap_mm),
    DV_FIELD(label_show_name),
    DV_FIELD(label_show_age_sex),
    DV_FIELD(label_show_sample_type),
    DV_FIELD(label_show_date),
    DV_FIELD(require_verification),
    DV_FIELD(show_tested_by),
    DV_FIELD(show_verified_by),
    DV_FIELD(signatory_name),
    DV_FIELD(signatory_qualification),
    DV_FIELD(signatory_registration),
    DV_FIELD(idle_minutes),
    DV_FIELD(backup_dir),
    DV_FIELD(backup_hour),
}};
#undef DV_FIELD

}  // namespace dv::settings::detail
