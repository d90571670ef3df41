// The report of one order: printed on the print dialog, on a named printer or
// into a PDF file. Each print asks the program for the record it prints (the
// final report, an earlier version, or a provisional copy while testing) —
// that request is what the print history counts — lays it out in
// #print-root and prints it. The last printed copy stays on screen.
import { useQuery } from '@tanstack/react-query';
import { useNavigate, useParams } from '@tanstack/react-router';
import { useId, useState } from 'react';
import { flushSync } from 'react-dom';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { usePathChooser } from '../../components/PathChooser';
import { listPrinters, printPage, type PrintTarget } from '../../print/print';
import { PrintSheet } from '../../print/PrintSheet';
import { loadQrDrawer } from '../../qr/load';
import { useOrderDetail } from '../orders/orderDetail';
import { ReportSheet, type PrinterCorrection } from './ReportSheet';
import { reportPaper, type ReportData } from './results';
import './report.css';
import './results.css';

// Which record a print asks for.
type Which = { kind: 'final' } | { kind: 'version'; reportNo: number } | { kind: 'provisional' };

const QR_PX = 240;

function fetchRecord(call: ReturnType<typeof useCaller>, orderId: string, which: Which): Promise<ReportData> {
  switch (which.kind) {
    case 'final':
      return call<ReportData>('report_data', { order_id: orderId });
    case 'version':
      return call<ReportData>('report_version', { order_id: orderId, report_no: which.reportNo });
    case 'provisional':
      return call<ReportData>('provisional_report', { order_id: orderId });
  }
}

// Resolves once every image of the print area has been decoded, so the
// printed page is never missing its logo, signatures or QR code.
async function imagesReady(): Promise<void> {
  const root = document.getElementById('print-root');
  const images = Array.from(root?.querySelectorAll('img') ?? []);
  await Promise.all(images.map((img) => img.decode().catch(() => undefined)));
}

export function ReportScreen() {
  const { orderId } = useParams({ strict: false }) as { orderId: string };
  const call = useCaller();
  const navigate = useNavigate();
  const detail = useOrderDetail(orderId);
  const printers = useQuery({ queryKey: ['printers'], queryFn: () => listPrinters(call), retry: false });
  const { choose, prompt } = usePathChooser(call);
  const [which, setWhich] = useState<string>('final');
  const [printer, setPrinter] = useState<string>('');
  const [printed, setPrinted] = useState<{ report: ReportData; qr: string | null; correction: PrinterCorrection | null } | null>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const whichId = useId();
  const printerId = useId();

  if (detail.error) {
    return (
      <section aria-label="Report">
        <h1>Report</h1>
        <p className="form-error" role="alert">
          {toApiError(detail.error).message}
        </p>
      </section>
    );
  }
  if (!detail.data) return <p className="hint">Loading the order…</p>;
  const d = detail.data;
  const status = d.order.status;
  const stillTesting = status === 'testing' || status === 'awaiting_verification';
  const choice: Which =
    which === 'provisional'
      ? { kind: 'provisional' }
      : which.startsWith('v')
        ? { kind: 'version', reportNo: Number(which.slice(1)) }
        : stillTesting
          ? { kind: 'provisional' }
          : { kind: 'final' };
  const namedPrinter = printer || printers.data?.find((p) => p.is_default)?.name || printers.data?.[0]?.name || '';

  const print = async (how: 'dialog' | 'printer' | 'pdf') => {
    setProblem(null);
    setNote(null);
    let path: string | null = null;
    if (how === 'pdf') {
      const chosen = await choose('save', {
        title: 'Save the report as PDF',
        defaultPath: `Report ${d.order.order_no}.pdf`,
        filters: [{ name: 'PDF', extensions: ['pdf'] }],
      }).catch((err) => {
        setProblem(toApiError(err).message);
        return null;
      });
      if (typeof chosen !== 'string') return;
      path = chosen;
    }
    setBusy(true);
    try {
      const report = await fetchRecord(call, d.order.id, choice);
      const qr = report.lab.report_show_qr ? await loadQrDrawer().then((m) => m.qrDataUrl(report.order_no, QR_PX)) : null;
      // Printer correction applies to paper only, never to a file.
      const correction =
        how === 'pdf' ? null : { shiftMm: report.lab.printer_shift_mm, scalePct: report.lab.printer_scale_pct };
      flushSync(() => setPrinted({ report, qr, correction }));
      await imagesReady();
      const { sheet } = reportPaper(report.lab);
      const target: PrintTarget =
        how === 'pdf'
          ? { kind: 'pdf', path: path!, widthMm: sheet.widthMm, heightMm: sheet.heightMm }
          : how === 'printer'
            ? { kind: 'printer', printer: namedPrinter, widthMm: sheet.widthMm, heightMm: sheet.heightMm }
            : { kind: 'dialog' };
      await printPage(target, call);
      setNote(how === 'pdf' ? `Saved ${path}` : how === 'printer' ? `Sent to ${namedPrinter}` : 'Printed');
    } catch (err) {
      setProblem(toApiError(err).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="report-screen" aria-label={`Report of order ${d.order.order_no}`}>
      <div className="screen-heading">
        <h1>Report · Order {d.order.order_no}</h1>
        <button type="button" className="link" onClick={() => navigate({ to: `/orders/${d.order.id}` })}>
          Back to the order
        </button>
      </div>
      <p className="order-patient">
        <strong>{d.patient.name}</strong> · {d.patient.patient_no}
      </p>
      <div className="report-actions">
        <div className="field width-medium">
          <label htmlFor={whichId}>Copy to print</label>
          <select id={whichId} value={which} onChange={(e) => setWhich(e.target.value)}>
            {stillTesting ? <option value="final">Provisional report</option> : <option value="final">Latest report</option>}
            {d.reports.map((r) => (
              <option key={r.report_no} value={`v${r.report_no}`}>
                Version {r.report_no} · {formatLabDateTime(r.created_at)}
                {r.reason ? ` · ${r.reason}` : ''}
              </option>
            ))}
          </select>
        </div>
        <button type="button" disabled={busy} onClick={() => void print('dialog')}>
          {busy ? 'Preparing…' : 'Print…'}
        </button>
        {printers.data && printers.data.length > 0 ? (
          <>
            <div className="field width-medium">
              <label htmlFor={printerId}>Printer</label>
              <select id={printerId} value={namedPrinter} onChange={(e) => setPrinter(e.target.value)}>
                {printers.data.map((p) => (
                  <option key={p.name} value={p.name}>
                    {p.name}
                  </option>
                ))}
              </select>
            </div>
            <button type="button" className="secondary" disabled={busy} onClick={() => void print('printer')}>
              Print on {namedPrinter}
            </button>
          </>
        ) : null}
        <button type="button" className="secondary" disabled={busy} onClick={() => void print('pdf')}>
          Save PDF…
        </button>
      </div>
      {problem ? (
        <p className="form-error" role="alert">
          {problem}
        </p>
      ) : null}
      {note ? (
        <p className="hint" role="status">
          {note}
        </p>
      ) : null}
      {printed ? (
        <>
          <h2>Last printed copy</h2>
          <div className="report-preview">
            <ReportSheet report={printed.report} qrSrc={printed.qr} correction={null} />
          </div>
          <PrintSheet>
            <ReportSheet report={printed.report} qrSrc={printed.qr} correction={printed.correction} />
          </PrintSheet>
        </>
      ) : (
        <p className="hint">Nothing printed yet on this screen.</p>
      )}
      {prompt}
    </section>
  );
}
