// The lab settings record as get_settings answers it and save_settings takes
// it back: 67 members, always all of them, each with its default.

import type { LabSettings } from '../generated/api';

export type { LabSettings };

export const DEFAULT_LAB_SETTINGS: LabSettings = {
  lab_name: '',
  address: '',
  phone: '',
  email: '',
  registration_no: '',
  nabl_no: '',
  gstin: '',
  state_code: '32',
  logo_data_url: '',
  logo_size_px: 56,
  name_size_pt: 20,
  header_right_size_pt: 9.5,
  header_right_text: '',
  show_footer: true,
  report_footer: 'Results relate only to the sample received. Please correlate clinically.',
  hide_header: false,
  header_first_page_only: false,
  hide_footer: false,
  content_offset_mm: 0,
  content_bottom_offset_mm: 0,
  paper: 'A4',
  report_placement: 'physical',
  bill_paper: 'a5',
  bill_orientation: 'portrait',
  bill_custom_width_mm: 105,
  bill_custom_height_mm: 148,
  bill_placement: 'physical',
  bill_hide_header: false,
  bill_hide_footer: false,
  bill_content_offset_mm: 0,
  bill_content_bottom_offset_mm: 0,
  bill_logo_scale: 100,
  bill_name_scale: 100,
  bill_address_scale: 100,
  thermal_header_lines: '',
  thermal_footer_text: 'Thank you · Get well soon',
  thermal_show_logo: false,
  dot_matrix_copies: 1,
  dot_matrix_hide_header: true,
  dot_matrix_header_lines: '',
  dot_matrix_footer_text: '',
  invoice_prefix: 'QM',
  report_show_qr: true,
  report_mark_reprints: false,
  report_accent: '#111111',
  report_header_layout: 'classic',
  report_header_style: 'line',
  report_watermark: false,
  printer_shift_mm: 0,
  printer_scale_pct: 100,
  label_width_mm: 50,
  label_height_mm: 25,
  label_columns: 1,
  label_gap_mm: 2,
  label_show_name: true,
  label_show_age_sex: true,
  label_show_sample_type: true,
  label_show_date: false,
  require_verification: false,
  show_tested_by: true,
  show_verified_by: true,
  signatory_name: '',
  signatory_qualification: '',
  signatory_registration: '',
  idle_minutes: 5,
  backup_dir: '',
  backup_hour: 20,
};

type KeysOf<V> = { [K in keyof LabSettings]: LabSettings[K] extends V ? K : never }[keyof LabSettings];
export type TextKey = KeysOf<string>;
export type NumberKey = KeysOf<number>;
export type FlagKey = KeysOf<boolean>;

// The four real-number members; every other number is a whole number from 0
// to 4294967295.
export const REAL_KEYS: ReadonlySet<NumberKey> = new Set<NumberKey>([
  'name_size_pt',
  'header_right_size_pt',
  'printer_shift_mm',
  'printer_scale_pct',
]);

// The record's members in their order, taken from the defaults.
export const LAB_SETTINGS_KEYS = Object.keys(DEFAULT_LAB_SETTINGS) as (keyof LabSettings)[];

// A record from an answer: every member of the right kind is kept, anything
// else falls back to its default, and members the front end does not know
// travel on unchanged so that a save sends back what it got.
export function recordFrom(value: unknown): LabSettings {
  const given = typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const out: Record<string, unknown> = { ...given };
  for (const key of LAB_SETTINGS_KEYS) {
    const fallback = DEFAULT_LAB_SETTINGS[key];
    out[key] = typeof given[key] === typeof fallback ? given[key] : fallback;
  }
  return out as unknown as LabSettings;
}

// The number members, in record order.
export const NUMBER_KEYS = LAB_SETTINGS_KEYS.filter((k) => typeof DEFAULT_LAB_SETTINGS[k] === 'number') as NumberKey[];
