// Where each member of the record is edited (a section of the Lab settings
// screen, or of the Settings screen for the working options), and which
// member a message of the back end's check is about, so that a problem is
// shown beside its box, in its section.
import type { LabSettings } from '../../settings/labSettings';

type Key = keyof LabSettings;

export type SectionMembers = Record<string, readonly Key[]>;

// The lab's profile, its paper and the names on reports: Lab settings.
export const SECTION_MEMBERS: SectionMembers = {
  profile: ['lab_name', 'address', 'phone', 'email', 'registration_no', 'nabl_no', 'gstin', 'state_code', 'logo_data_url'],
  letterhead: [
    'logo_size_px', 'name_size_pt', 'header_right_size_pt', 'header_right_text', 'report_header_layout',
    'report_header_style', 'report_accent', 'header_first_page_only', 'show_footer', 'report_footer', 'paper',
    'report_placement', 'hide_header', 'hide_footer', 'content_offset_mm', 'content_bottom_offset_mm',
  ],
  reports: ['report_show_qr', 'report_mark_reprints', 'report_watermark', 'printer_shift_mm', 'printer_scale_pct'],
  bills: [
    'bill_paper', 'bill_orientation', 'bill_custom_width_mm', 'bill_custom_height_mm', 'bill_placement',
    'bill_hide_header', 'bill_hide_footer', 'bill_content_offset_mm', 'bill_content_bottom_offset_mm',
    'bill_logo_scale', 'bill_name_scale', 'bill_address_scale', 'thermal_header_lines', 'thermal_footer_text',
    'thermal_show_logo', 'dot_matrix_copies', 'dot_matrix_hide_header', 'dot_matrix_header_lines',
    'dot_matrix_footer_text', 'invoice_prefix',
  ],
  labels: [
    'label_width_mm', 'label_height_mm', 'label_columns', 'label_gap_mm', 'label_show_name', 'label_show_age_sex',
    'label_show_sample_type', 'label_show_date',
  ],
  verification: ['show_tested_by', 'show_verified_by', 'signatory_name', 'signatory_qualification', 'signatory_registration'],
};

// How the lab works day to day: the Settings screen.
export const WORKING_MEMBERS: SectionMembers = {
  general: ['idle_minutes', 'require_verification'],
  backup: ['backup_dir', 'backup_hour'],
};

export function sectionOf(key: Key, members: SectionMembers = SECTION_MEMBERS): string | null {
  for (const [section, keys] of Object.entries(members)) if (keys.includes(key)) return section;
  return null;
}

// The back end's sentences and the box each is about; a sentence about a
// group of boxes names the first of them.
export const SETTINGS_MESSAGE_FIELDS: readonly (readonly [string, Key])[] = [
  ['Lab name is required', 'lab_name'],
  ['GST state code is 2 digits, e.g. 32 for Kerala', 'state_code'],
  ['Logo must be a PNG or JPEG under 200 KB', 'logo_data_url'],
  ['Logo 24–120 px, name 14–36 pt, header text 7–14 pt', 'logo_size_px'],
  ['Report colour must be a hex colour like #0f766e', 'report_accent'],
  ['Unknown report header layout or style', 'report_header_layout'],
  ['Footer lines max 200 characters', 'report_footer'],
  ['Content offsets are 0–80 mm', 'content_offset_mm'],
  ['Printer correction: shift -15 to 15 mm, size 90-110 %', 'printer_shift_mm'],
  ['Unknown paper size or orientation', 'bill_paper'],
  ['Custom paper is 10–500 mm each side', 'bill_custom_width_mm'],
  ['Bill header sizes are 70–150 %', 'bill_logo_scale'],
  ['Dot-matrix copies are 1–3', 'dot_matrix_copies'],
  ['Label size must be 20-110 mm wide and 10-80 mm tall', 'label_width_mm'],
  ['Labels: 1 or 2 across, gap up to 10 mm', 'label_gap_mm'],
  ['Bill number prefix: 1-4 letters or digits', 'invoice_prefix'],
  ['Auto-lock must be between 1 and 60 minutes', 'idle_minutes'],
  ['Backup hour must be 0-23', 'backup_hour'],
];
