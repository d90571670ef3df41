// The sections of the lab settings record on the Lab settings screen. Each
// shows its group of members and saves the whole record.
import { LetterheadPreview } from './LetterheadPreview';
import { LogoSetting } from './LogoSetting';
import {
  ChoiceSetting,
  FieldGroup,
  FlagSetting,
  NumberSetting,
  SettingsSection,
  TextSetting,
  useSettingsForm,
  type Choices,
} from './LabSettingsForm';

export const REPORT_PAPERS: Choices = [
  ['A4', 'A4'],
  ['A5', 'A5'],
];
export const PLACEMENTS: Choices = [
  ['physical', 'The printer holds paper of this size'],
  ['a4-top', 'At the top of an A4 sheet'],
];
export const BILL_PAPERS: Choices = [
  ['a4', 'A4'],
  ['a5', 'A5'],
  ['a6', 'A6'],
  ['custom', 'Custom size'],
  ['thermal_80', 'Thermal receipt, 80 mm'],
  ['thermal_58', 'Thermal receipt, 58 mm'],
  ['dot_matrix_half', 'Dot-matrix, half form (9.5 × 5.5 in)'],
  ['dot_matrix_full', 'Dot-matrix, full form (9.5 × 11 in)'],
];
export const ORIENTATIONS: Choices = [
  ['portrait', 'Portrait'],
  ['landscape', 'Landscape'],
];
export const HEADER_LAYOUTS: Choices = [
  ['classic', 'Classic: logo and name left, details right'],
  ['centered', 'Centred'],
  ['reversed', 'Reversed: details left, name and logo right'],
];
export const HEADER_STYLES: Choices = [
  ['line', 'A line in the colour under the header'],
  ['band', 'The header on a band of the colour'],
];
export const LABEL_COLUMNS: Choices = [
  ['1', '1'],
  ['2', '2'],
];

export function ProfileSection() {
  return (
    <SettingsSection title="Lab profile">
      <TextSetting name="lab_name" />
      <TextSetting name="address" lines={3} />
      <div className="field-row">
        <TextSetting name="phone" width="medium" />
        <TextSetting name="email" width="medium" />
      </div>
      <div className="field-row">
        <TextSetting name="registration_no" width="medium" />
        <TextSetting name="nabl_no" width="medium" />
      </div>
      <div className="field-row">
        <TextSetting name="gstin" width="medium" />
        <TextSetting name="state_code" width="short" />
      </div>
      <LogoSetting />
    </SettingsSection>
  );
}

// The colour picker beside the letterhead colour's box; both edit one value.
function AccentPicker() {
  const { draft, set } = useSettingsForm();
  const valid = /^#[0-9a-fA-F]{6}$/.test(draft.report_accent);
  return (
    <input
      type="color"
      className="accent-picker"
      aria-label="Pick the letterhead colour"
      value={valid ? draft.report_accent.toLowerCase() : '#111111'}
      onChange={(e) => set('report_accent', e.target.value)}
    />
  );
}

function Preview() {
  const { draft } = useSettingsForm();
  return <LetterheadPreview draft={draft} />;
}

export function LetterheadSection() {
  return (
    <SettingsSection title="Report letterhead">
      <Preview />
      <FieldGroup title="Letterhead">
        <div className="field-row">
          <NumberSetting name="logo_size_px" />
          <NumberSetting name="name_size_pt" />
          <NumberSetting name="header_right_size_pt" />
        </div>
        <TextSetting name="header_right_text" lines={4} />
        <ChoiceSetting name="report_header_layout" choices={HEADER_LAYOUTS} />
        <ChoiceSetting name="report_header_style" choices={HEADER_STYLES} />
        <div className="field-row accent-row">
          <TextSetting name="report_accent" width="short" />
          <AccentPicker />
        </div>
        <FlagSetting name="header_first_page_only" />
      </FieldGroup>
      <FieldGroup title="Footer">
        <FlagSetting name="show_footer" />
        <TextSetting name="report_footer" lines={2} />
      </FieldGroup>
      <FieldGroup title="Paper">
        <div className="field-row">
          <ChoiceSetting name="paper" choices={REPORT_PAPERS} />
          <ChoiceSetting name="report_placement" choices={PLACEMENTS} />
        </div>
        <FlagSetting name="hide_header" />
        <FlagSetting name="hide_footer" />
        <div className="field-row">
          <NumberSetting name="content_offset_mm" />
          <NumberSetting name="content_bottom_offset_mm" />
        </div>
      </FieldGroup>
    </SettingsSection>
  );
}

export function ReportsSection() {
  return (
    <SettingsSection title="Report options">
      <FlagSetting name="report_show_qr" />
      <FlagSetting name="report_mark_reprints" />
      <FlagSetting name="report_watermark" />
      <FieldGroup title="Printer correction">
        <p className="hint">Applies to printed A4 and A5 pages; not to receipts, labels or PDF files.</p>
        <div className="field-row">
          <NumberSetting name="printer_shift_mm" />
          <NumberSetting name="printer_scale_pct" />
        </div>
      </FieldGroup>
    </SettingsSection>
  );
}

// The sizes of custom bill paper, shown only for custom paper.
function CustomPaperSizes() {
  const { draft } = useSettingsForm();
  if (draft.bill_paper !== 'custom') return null;
  return (
    <div className="field-row">
      <NumberSetting name="bill_custom_width_mm" />
      <NumberSetting name="bill_custom_height_mm" />
    </div>
  );
}

export function BillsSection() {
  return (
    <SettingsSection title="Bills">
      <TextSetting name="invoice_prefix" width="short" />
      <FieldGroup title="Bill layout">
        <div className="field-row">
          <ChoiceSetting name="bill_paper" choices={BILL_PAPERS} />
          <ChoiceSetting name="bill_orientation" choices={ORIENTATIONS} />
        </div>
        <CustomPaperSizes />
        <ChoiceSetting name="bill_placement" choices={PLACEMENTS} />
        <FlagSetting name="bill_hide_header" />
        <FlagSetting name="bill_hide_footer" />
        <div className="field-row">
          <NumberSetting name="bill_content_offset_mm" />
          <NumberSetting name="bill_content_bottom_offset_mm" />
        </div>
        <div className="field-row">
          <NumberSetting name="bill_logo_scale" />
          <NumberSetting name="bill_name_scale" />
          <NumberSetting name="bill_address_scale" />
        </div>
      </FieldGroup>
      <FieldGroup title="Thermal receipt">
        <TextSetting name="thermal_header_lines" lines={3} />
        <TextSetting name="thermal_footer_text" />
        <FlagSetting name="thermal_show_logo" />
      </FieldGroup>
      <FieldGroup title="Dot-matrix bill">
        <NumberSetting name="dot_matrix_copies" />
        <FlagSetting name="dot_matrix_hide_header" />
        <TextSetting name="dot_matrix_header_lines" lines={3} />
        <TextSetting name="dot_matrix_footer_text" />
      </FieldGroup>
    </SettingsSection>
  );
}

export function LabelsSection() {
  return (
    <SettingsSection title="Sample labels">
      <div className="field-row">
        <NumberSetting name="label_width_mm" />
        <NumberSetting name="label_height_mm" />
      </div>
      <div className="field-row">
        <ChoiceSetting name="label_columns" choices={LABEL_COLUMNS} />
        <NumberSetting name="label_gap_mm" />
      </div>
      <FieldGroup title="Printed on each label">
        <FlagSetting name="label_show_name" />
        <FlagSetting name="label_show_age_sex" />
        <FlagSetting name="label_show_sample_type" />
        <FlagSetting name="label_show_date" />
      </FieldGroup>
    </SettingsSection>
  );
}

export function VerificationSection() {
  return (
    <SettingsSection title="Names on reports">
      <FlagSetting name="show_tested_by" />
      <FlagSetting name="show_verified_by" />
      <FieldGroup title="Authorised signatory">
        <TextSetting name="signatory_name" width="medium" />
        <TextSetting name="signatory_qualification" width="medium" />
        <TextSetting name="signatory_registration" width="medium" />
      </FieldGroup>
    </SettingsSection>
  );
}
