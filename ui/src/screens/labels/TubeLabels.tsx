// "Print labels" on the order page: one label per tube, laid out from the
// lab's label settings, with the tube's number as text and as a Code 128
// barcode that the board's scan box reads back. Printed through the print
// dialog, on a named printer (the roll's size as the paper, no margins) or
// into a PDF file. Right after booking (?labels=1) the button is offered with
// the focus on it.
import { useQuery } from '@tanstack/react-query';
import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { useCaller } from '../../app/SessionContext';
import { Dialog } from '../../components/Dialog';
import { QueryError } from '../../components/Field';
import { listPrinters, printNote, printPage } from '../../print/print';
import { imagesReady, printTarget, usePrintJob, type PrintHow } from '../../print/printJob';
import { PrintJobOutcome } from '../../print/PrintJobOutcome';
import { PrinterSelect } from '../../print/PrinterSelect';
import { PrintSheet } from '../../print/PrintSheet';
import { settingsQuery } from '../../settings/settingsQuery';
import type { OrderDetail } from '../../orders/orderDetail';
import { LabelSheet } from './LabelSheet';
import { labelRoll, tubeLabels } from './labelLayout';

// The printer last used for labels, which is seldom the report printer.
const PRINTER_KEY = 'qm.label-printer';

function rememberedPrinter(): string {
  try {
    return window.localStorage.getItem(PRINTER_KEY) ?? '';
  } catch {
    return '';
  }
}

// The order page was opened by a booking that just happened (?labels=1).
export const bookedJustNow = (search: { labels?: unknown }) => search.labels === 1 || search.labels === '1' || search.labels === true;

export function TubeLabels({ d }: { d: OrderDetail }) {
  const navigate = useNavigate();
  const search = useRouterState({ select: (s) => s.location.search }) as { labels?: unknown };
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  // Just booked: the labels are offered once, the button ready for Enter,
  // and the request is dropped from the address.
  const [justBooked] = useState(() => bookedJustNow(search));
  useEffect(() => {
    if (!justBooked) return;
    button.current?.focus();
    void navigate({ to: `/orders/${d.order.id}`, replace: true });
  }, [justBooked, d.order.id, navigate]);
  if (d.samples.length === 0) return null;
  return (
    <div className="button-row">
      {justBooked ? (
        <span role="status" className="hint">
          Order booked. Print its tube labels:
        </span>
      ) : null}
      <button
        ref={button}
        type="button"
        className={justBooked ? undefined : 'secondary'}
        data-start-focus={justBooked ? true : undefined}
        onClick={() => setOpen(true)}
      >
        Print labels
      </button>
      <LabelDialog d={d} open={open} onClose={() => setOpen(false)} />
    </div>
  );
}

function LabelDialog({ d, open, onClose }: { d: OrderDetail; open: boolean; onClose: () => void }) {
  const call = useCaller();
  const settings = useQuery(settingsQuery(call));
  const printers = useQuery({ queryKey: ['printers'], queryFn: () => listPrinters(call), retry: false, enabled: open });
  const job = usePrintJob(call);
  const [printer, setPrinter] = useState(rememberedPrinter);
  // Each print puts a fresh sheet in #print-root; it stays for the print dialog.
  const [printed, setPrinted] = useState<number | null>(null);

  const lab = settings.data;
  const roll = lab ? labelRoll(lab) : null;
  const labels = lab ? tubeLabels(d, lab) : [];
  const names = printers.data?.map((p) => p.name) ?? [];
  const namedPrinter = names.includes(printer)
    ? printer
    : (printers.data?.find((p) => p.is_default)?.name ?? names[0] ?? '');

  const print = (how: PrintHow) => {
    if (!roll) return;
    return job.run(how, { title: 'Save the labels as PDF', defaultPath: `Labels ${d.order.order_no}.pdf` }, async (path) => {
      flushSync(() => setPrinted(Date.now()));
      await imagesReady('#print-root .label-sheet img');
      const outcome = await printPage(
        printTarget(how, path, namedPrinter, { widthMm: roll.pageWidthMm, heightMm: roll.pageHeightMm }),
        call,
      );
      if (how === 'printer' && outcome === 'printed') {
        try {
          window.localStorage.setItem(PRINTER_KEY, namedPrinter);
        } catch {
          // Without storage the default printer is offered next time.
        }
      }
      const count = `${labels.length} ${labels.length === 1 ? 'label' : 'labels'}`;
      return printNote(
        outcome,
        how === 'pdf' ? `Saved ${count} to ${path}` : how === 'printer' ? `${count} sent to ${namedPrinter}` : `${count} printed`,
      );
    });
  };

  return (
    <>
      <Dialog open={open} onClose={onClose} title={`Tube labels · Order ${d.order.order_no}`} wide>
        <QueryError error={settings.error} />
        {roll ? (
          <>
            <p className="hint">
              {labels.length} {labels.length === 1 ? 'label' : 'labels'} of {roll.labelWidthMm} × {roll.labelHeightMm} mm,{' '}
              {roll.columns === 2 ? 'two across' : 'one across'}. The layout is set in Lab settings → Labels.
            </p>
            <div className="label-preview" aria-label="Labels preview">
              <LabelSheet labels={labels} roll={roll} forPrint={false} />
            </div>
            {printers.data && printers.data.length > 0 ? (
              <PrinterSelect label="Label printer" printers={printers.data} value={namedPrinter} onChange={setPrinter} />
            ) : null}
            <PrintJobOutcome job={job} />
            <div className="dialog-actions">
              <button type="button" className="secondary" onClick={onClose}>
                Close
              </button>
              <button type="button" className="secondary" disabled={job.busy} onClick={() => void print('pdf')}>
                Save PDF…
              </button>
              {namedPrinter !== '' ? (
                <button type="button" className="secondary" disabled={job.busy} onClick={() => void print('printer')}>
                  Print on {namedPrinter}
                </button>
              ) : null}
              <button type="button" disabled={job.busy} onClick={() => void print('dialog')} autoFocus>
                {job.busy ? 'Printing…' : 'Print…'}
              </button>
            </div>
          </>
        ) : (
          <p className="hint">Loading the label settings…</p>
        )}
        {job.prompt}
      </Dialog>
      {printed !== null && roll ? (
        <PrintSheet claim={printed}>
          <LabelSheet labels={labels} roll={roll} forPrint />
        </PrintSheet>
      ) : null}
    </>
  );
}
