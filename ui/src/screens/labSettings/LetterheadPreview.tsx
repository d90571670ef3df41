// A sketch of the report letterhead from the settings being edited, drawn by
// the same letterhead as the printed report.
import type { Draft } from './draft';
import { Letterhead } from './Letterhead';

export { letterheadLines } from './Letterhead';

// A size box still being typed draws at its default.
function size(text: string, fallback: number): number {
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

export function LetterheadPreview({ draft }: { draft: Draft }) {
  return (
    <figure className="letterhead-preview" aria-label="Letterhead preview">
      {draft.hide_header ? (
        <p className="hint">The letterhead is left out: the paper is pre-printed.</p>
      ) : (
        <Letterhead
          look={{
            ...draft,
            logo_size_px: size(draft.logo_size_px, 56),
            name_size_pt: size(draft.name_size_pt, 20),
            header_right_size_pt: size(draft.header_right_size_pt, 9.5),
          }}
        />
      )}
      <div className="letterhead-body hint">Report content</div>
      {draft.show_footer && !draft.hide_footer ? <footer className="letterhead-footer">{draft.report_footer}</footer> : null}
    </figure>
  );
}
