// The report letterhead: logo, lab name and detail lines in the lab's
// colour, layout and style. The settings preview draws it from the settings
// being edited and the printed report from the settings the report carries.
// Every text goes in as text: a name or detail line holding markup shows that
// markup, it is never read as HTML.

import './letterhead.css';

export interface LetterheadLook {
  lab_name: string;
  logo_data_url: string;
  logo_size_px: number;
  name_size_pt: number;
  header_right_size_pt: number;
  header_right_text: string;
  address: string;
  phone: string;
  email: string;
  report_accent: string;
  report_header_layout: string;
  report_header_style: string;
}

// The detail lines: the letterhead details when any is not blank, else the
// address, phone and email that are given.
export function letterheadLines(look: Pick<LetterheadLook, 'header_right_text' | 'address' | 'phone' | 'email'>): string[] {
  const own = look.header_right_text.split('\n').filter((line) => line.trim() !== '');
  if (own.length > 0) return own;
  return [look.address, look.phone, look.email].filter((line) => line.trim() !== '');
}

const ACCENT = /^#[0-9a-fA-F]{6}$/;

export function accentOf(look: Pick<LetterheadLook, 'report_accent'>): string {
  return ACCENT.test(look.report_accent) ? look.report_accent : '#111111';
}

export function Letterhead({ look }: { look: LetterheadLook }) {
  const accent = accentOf(look);
  const band = look.report_header_style === 'band';
  const layout = ['classic', 'centered', 'reversed'].includes(look.report_header_layout)
    ? look.report_header_layout
    : 'classic';
  return (
    <header
      className={`letterhead letterhead-${layout}`}
      style={band ? { background: accent, color: '#fff' } : { borderBottom: `2px solid ${accent}` }}
    >
      <div className="letterhead-brand">
        {look.logo_data_url ? <img src={look.logo_data_url} alt="" width={look.logo_size_px} height={look.logo_size_px} /> : null}
        <span className="letterhead-name" style={{ fontSize: `${look.name_size_pt}pt`, color: band ? undefined : accent }}>
          {look.lab_name}
        </span>
      </div>
      <div className="letterhead-details" style={{ fontSize: `${look.header_right_size_pt}pt` }}>
        {letterheadLines(look).map((line, i) => (
          <div key={i}>{line}</div>
        ))}
      </div>
    </header>
  );
}
