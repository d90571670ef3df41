// The printed laboratory report, laid out from the report record alone: the
// lab's letterhead and page settings travel inside it (a reprint of an old
// version looks as it did when issued). Repeating parts (letterhead, footer)
// sit in the table head and foot, which the print engine repeats per page.
import { formatLabDateTime } from '../../app/labTime';
import { ColumnHeads } from '../../components/ColumnHeads';
import { Letterhead } from '../labSettings/Letterhead';
import type { ReportData, ReportRow, ReportTest } from '../../generated/api';
import { FLAG_LETTER, reportPaper, SEX_TEXT } from './results';

// How the page is nudged for the local printer; files are not corrected.
export interface PrinterCorrection {
  shiftMm: number;
  scalePct: number;
}

const COPY_MARK: Record<string, string | null> = {
  original: null,
  duplicate: 'DUPLICATE COPY',
  superseded: 'SUPERSEDED — a later version of this report was issued',
};
export const PROVISIONAL_MARK = 'PROVISIONAL REPORT — results not yet verified';

export function ReportSheet({
  report,
  qrSrc,
  correction,
}: {
  report: ReportData;
  qrSrc: string | null;
  correction: PrinterCorrection | null;
}) {
  const lab = report.lab;
  const { sheet, page } = reportPaper(lab);
  const headerEveryPage = !lab.hide_header && !lab.header_first_page_only;
  const footerText = lab.show_footer && !lab.hide_footer && lab.report_footer.trim() !== '' ? lab.report_footer : null;
  const numbers = [
    lab.registration_no.trim() ? `Reg. No. ${lab.registration_no}` : null,
    lab.nabl_no.trim() ? `NABL No. ${lab.nabl_no}` : null,
  ].filter((x): x is string => x !== null);
  const copyMark = COPY_MARK[report.copy] ?? null;
  // No transform at all without a correction: a transformed page would hold
  // the watermark to its first page.
  const corrected = correction !== null && (correction.shiftMm !== 0 || correction.scalePct !== 100);
  const transform = corrected ? `translateX(${correction.shiftMm}mm) scale(${correction.scalePct / 100})` : undefined;
  return (
    <div className="report-sheet" style={{ width: `${sheet.widthMm}mm` }}>
      <style>{`@page { size: ${sheet.widthMm}mm ${sheet.heightMm}mm; margin: 0; }`}</style>
      {lab.report_watermark ? (
        <div className="report-watermark" aria-hidden="true">
          {lab.logo_data_url ? <img src={lab.logo_data_url} alt="" /> : <span>{lab.lab_name}</span>}
        </div>
      ) : null}
      <div className="report-page" style={{ width: `${page.widthMm}mm`, transform, transformOrigin: 'top left' }}>
        <table className="report-frame">
          <thead>
            <tr>
              <td>
                {lab.content_offset_mm > 0 ? <div style={{ height: `${lab.content_offset_mm}mm` }} /> : null}
                {headerEveryPage ? <Letterhead look={lab} /> : null}
                {lab.header_first_page_only && !lab.hide_header ? (
                  <p className="report-lab-line">
                    {lab.lab_name} · Lab No. {report.order_no}
                  </p>
                ) : null}
              </td>
            </tr>
          </thead>
          <tbody>
            <tr>
              <td>
                {lab.header_first_page_only && !lab.hide_header ? <Letterhead look={lab} /> : null}
                <ReportHeader report={report} qrSrc={lab.report_show_qr ? qrSrc : null} />
                {report.provisional ? <p className="report-mark">{PROVISIONAL_MARK}</p> : null}
                {copyMark ? <p className="report-mark">{copyMark}</p> : null}
                {report.report_no > 0 ? (
                  <p className="report-version">
                    Report version {report.report_no}
                    {report.amendment_reason ? ` · Amended: ${report.amendment_reason}` : ''}
                  </p>
                ) : null}
                <table className="report-results">
                  <ColumnHeads labels={['Test', 'Result', 'Unit', 'Reference range']} />
                  {report.sections.map((s, i) => (
                    <tbody key={i}>
                      <tr className="report-section">
                        <th colSpan={4}>{s.category}</th>
                      </tr>
                      {s.tests.map((t, j) => (
                        <TestLines key={j} t={t} />
                      ))}
                    </tbody>
                  ))}
                </table>
                {report.pending_external.length > 0 ? (
                  <p className="report-note">Sent to an outside lab, results to follow: {report.pending_external.join(', ')}</p>
                ) : null}
                {report.awaiting.length > 0 ? (
                  <p className="report-note">Results to follow: {report.awaiting.join(', ')}</p>
                ) : null}
                <p className="report-end">— End of report —</p>
                {report.signatories.length > 0 ? (
                  <div className="report-signatures">
                    {report.signatories.map((s, i) => (
                      <div className="report-signatory" key={i}>
                        {s.signature_png_b64 ? (
                          <img src={`data:image/png;base64,${s.signature_png_b64}`} alt={`Signature of ${s.name}`} />
                        ) : (
                          <div className="signature-space" />
                        )}
                        <strong>{s.name}</strong>
                        {s.qualification ? <span>{s.qualification}</span> : null}
                        {s.registration_no ? <span>Reg. No. {s.registration_no}</span> : null}
                        <span className="report-role">{s.role}</span>
                      </div>
                    ))}
                  </div>
                ) : null}
              </td>
            </tr>
          </tbody>
          <tfoot>
            <tr>
              <td>
                {!lab.hide_footer && (footerText || numbers.length > 0) ? (
                  <footer className="report-footer">
                    {footerText ? <div>{footerText}</div> : null}
                    {numbers.length > 0 ? <div>{numbers.join(' · ')}</div> : null}
                  </footer>
                ) : null}
                {lab.content_bottom_offset_mm > 0 ? <div style={{ height: `${lab.content_bottom_offset_mm}mm` }} /> : null}
              </td>
            </tr>
          </tfoot>
        </table>
      </div>
    </div>
  );
}

function ReportHeader({ report, qrSrc }: { report: ReportData; qrSrc: string | null }) {
  const cells: [string, string][] = [
    ['Name', report.patient_name],
    ['Lab No.', report.order_no],
    ['Age / Sex', `${report.age} / ${SEX_TEXT[report.sex] ?? report.sex}`],
    ['Registered', formatLabDateTime(report.ordered_at)],
    ['Patient ID', report.patient_no],
    ['Collected', report.collected_at !== null ? formatLabDateTime(report.collected_at) : '—'],
    ['Ref. by', report.referrer ?? 'Self'],
    ['Reported', report.reported_at !== null ? formatLabDateTime(report.reported_at) : '—'],
    ['Phone', report.phone || '—'],
    ['Sample No.', report.sample_nos.join(', ') || '—'],
  ];
  if (report.department.trim() !== '') cells.push(['Dept', report.department]);
  return (
    <div className="report-header">
      <dl>
        {cells.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {qrSrc ? <img className="report-qr" src={qrSrc} alt={`QR code of ${report.order_no}`} /> : null}
    </div>
  );
}

function Value({ row }: { row: ReportRow }) {
  const letter = FLAG_LETTER[row.flag] ?? '';
  return (
    <td className={letter ? 'report-value flagged' : 'report-value'}>
      {row.value}
      {letter ? <span className="report-flag"> {letter}</span> : null}
    </td>
  );
}

function TestLines({ t }: { t: ReportTest }) {
  const notes = (
    <>
      {t.method ? <div className="report-small">Method: {t.method}</div> : null}
      {t.external_lab !== null ? <div className="report-small">Tested at {t.external_lab || 'an outside lab'}</div> : null}
      {t.comment ? <div className="report-small">Comment: {t.comment}</div> : null}
    </>
  );
  if (t.single && t.rows.length === 1) {
    const r = t.rows[0];
    return (
      <tr className="report-test single">
        <th scope="row">
          {t.name}
          {r.remarks ? <div className="report-small">{r.remarks}</div> : null}
          {notes}
        </th>
        <Value row={r} />
        <td>{r.unit}</td>
        <td className="report-range">{r.range_text}</td>
      </tr>
    );
  }
  return (
    <>
      <tr className="report-test">
        <th colSpan={4} scope="rowgroup">
          {t.name}
          {notes}
        </th>
      </tr>
      {t.rows.map((r, i) => (
        <tr key={i} className="report-row">
          <th scope="row">
            {r.name}
            {r.remarks ? <div className="report-small">{r.remarks}</div> : null}
          </th>
          <Value row={r} />
          <td>{r.unit}</td>
          <td className="report-range">{r.range_text}</td>
        </tr>
      ))}
    </>
  );
}
