// The report of one order: printed on the print dialog, on a named printer or
// into a PDF file. Each print asks the program for the record it prints (the
// final report, an earlier version, or a provisional copy while testing) —
// that request is what the print history counts — lays it out in
// #print-root and prints it. The last printed copy stays on screen.
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useId, useState } from 'react';
import { flushSync } from 'react-dom';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { listPrinters, printNote, printPage } from '../../print/print';
import { imagesReady, printTarget, usePrintJob, type PrintHow } from '../../print/printJob';
import { PrintJobOutcome } from '../../print/PrintJobOutcome';
import { PrinterSelect } from '../../print/PrinterSelect';
import { PrintSheet } from '../../print/PrintSheet';
import { loadQrDrawer } from '../../qr/load';
import type { ReportData } from '../../generated/api';
import type { OrderDetail } from '../../orders/orderDetail';
import { WithOrder } from '../../orders/WithOrder';
import { ReportSheet, type PrinterCorrection } from './ReportSheet';
import { reportPaper } from './results';
import './report.css';
import './results.css';

// Which record a print asks for.
type Which = { kind: 'final' } | { kind: 'version'; reportNo: number } | { kind: 'provisional' };

const QR_PX = 240;

function fetchRecord(call: ReturnType<typeof useCaller>, orderId: string, which: Which): Promise<ReportData> {
  switch (which.kind) {
    case 'final':
      return call('report_data', { order_id: orderId });
    case 'version':
      return call('report_version', { order_id: orderId, report_no: which.reportNo });
    case 'provisional':
      return call('provisional_report', { order_id: orderId });
  }
}

export function ReportScreen() {
  return (
    <WithOrder title="Report">
      {(d) => <ReportOf d={d} />}
    </WithOrder>
  );
}

function ReportOf({ d }: { d: OrderDetail }) {
  const call = useCaller();
  const navigate = useNavigate();
  const printers = useQuery({ queryKey: ['printers'], queryFn: () => listPrinters(call), retry: false });
  const job = usePrintJob(call);
  const [which, setWhich] = useState<string>('final');
  const [printer, setPrinter] = useState<string>('');
  const [printed, setPrinted] = useState<{ report: ReportData; qr: string | null; correction: PrinterCorrection | null } | null>(null);
  const whichId = useId();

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

  const print = (how: PrintHow) =>
    job.run(how, { title: 'Save the report as PDF', defaultPath: `Report ${d.order.order_no}.pdf` }, async (path) => {
      const report = await fetchRecord(call, d.order.id, choice);
      const qr = report.lab.report_show_qr ? await loadQrDrawer().then((m) => m.qrDataUrl(report.order_no, QR_PX)) : null;
      // Printer correction applies to paper only, never to a file.
      const correction =
        how === 'pdf' ? null : { shiftMm: report.lab.printer_shift_mm, scalePct: report.lab.printer_scale_pct };
      flushSync(() => setPrinted({ report, qr, correction }));
      await imagesReady('#print-root img');
      const outcome = await printPage(printTarget(how, path, namedPrinter, reportPaper(report.lab).sheet), call);
      return printNote(outcome, how === 'pdf' ? `Saved ${path}` : how === 'printer' ? `Sent to ${namedPrinter}` : 'Printed');
    });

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
        <button type="button" disabled={job.busy} onClick={() => void print('dialog')}>
          {job.busy ? 'Preparing…' : 'Print…'}
        </button>
        {printers.data && printers.data.length > 0 ? (
          <>
            <PrinterSelect label="Printer" printers={printers.data} value={namedPrinter} onChange={setPrinter} />
            <button type="button" className="secondary" disabled={job.busy} onClick={() => void print('printer')}>
              Print on {namedPrinter}
            </button>
          </>
        ) : null}
        <button type="button" className="secondary" disabled={job.busy} onClick={() => void print('pdf')}>
          Save PDF…
        </button>
      </div>
      <PrintJobOutcome job={job} />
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
      {job.prompt}
    </section>
  );
}
