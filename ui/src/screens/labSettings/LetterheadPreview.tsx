// A sketch of the report letterhead from the settings being edited. Every
// text goes in as text: a name or detail line holding markup shows that
// markup, it is never read as HTML.
import type { Draft } from './draft';

// The detail lines: the letterhead details when any is not blank, else the
// address, phone and email that are given.
export function letterheadLines(draft: Pick<Draft, 'header_right_text' | 'address' | 'phone' | 'email'>): string[] {
  const own = draft.header_right_text.split('\n').filter((line) => line.trim() !== '');
  if (own.length > 0) return own;
  return [draft.address, draft.phone, draft.email].filter((line) => line.trim() !== '');
}

const ACCENT = /^#[0-9a-fA-F]{6}$/;

export function LetterheadPreview({ draft }: { draft: Draft }) {
  const accent = ACCENT.test(draft.report_accent) ? draft.report_accent : '#111111';
  const band = draft.report_header_style === 'band';
  const layout = ['classic', 'centered', 'reversed'].includes(draft.report_header_layout)
    ? draft.report_header_layout
    : 'classic';
  const size = (text: string, fallback: number) => {
    const n = Number(text);
    return Number.isFinite(n) && n > 0 ? n : fallback;
  };
  return (
    <figure className="letterhead-preview" aria-label="Letterhead preview">
      {draft.hide_header ? (
        <p className="hint">The letterhead is left out: the paper is pre-printed.</p>
      ) : (
        <header
          className={`letterhead letterhead-${layout}`}
          style={band ? { background: accent, color: '#fff' } : { borderBottom: `2px solid ${accent}` }}
        >
          <div className="letterhead-brand">
            {draft.logo_data_url ? (
              <img src={draft.logo_data_url} alt="" width={size(draft.logo_size_px, 56)} height={size(draft.logo_size_px, 56)} />
            ) : null}
            <span className="letterhead-name" style={{ fontSize: `${size(draft.name_size_pt, 20)}pt`, color: band ? undefined : accent }}>
              {draft.lab_name}
            </span>
          </div>
          <div className="letterhead-details" style={{ fontSize: `${size(draft.header_right_size_pt, 9.5)}pt` }}>
            {letterheadLines(draft).map((line, i) => (
              <div key={i}>{line}</div>
            ))}
          </div>
        </header>
      )}
      <div className="letterhead-body hint">Report content</div>
      {draft.show_footer && !draft.hide_footer ? <footer className="letterhead-footer">{draft.report_footer}</footer> : null}
    </figure>
  );
}
