// Printing the page laid out in #print-root: on a named printer, into a PDF
// file, or through the print dialog. The desktop window prints through the
// program. In the headless shell the page lives in the user's browser: the
// program has no window to print and answers "no window", and the browser's
// own print dialog opens instead (its "Save as PDF" stands in for save_pdf).
import { isApiError, type ApiError } from '../bridge/apiError';
import { invoke, type Caller } from '../bridge/invoke';
import type { PrinterInfo } from '../generated/api';


export type PrintTarget =
  | { kind: 'dialog' }
  // Without both sides the printer keeps its own paper.
  | { kind: 'printer'; printer: string; widthMm?: number | null; heightMm?: number | null }
  | { kind: 'pdf'; path: string; widthMm: number; heightMm: number };

// Printed by the program, or handed to the browser's print dialog.
export type PrintOutcome = 'printed' | 'browser';

// What a screen says once the page went to the browser's print dialog: no
// file was written and nothing was sent to a printer by the program.
export const BROWSER_PRINT_NOTE =
  "The browser's print dialog opened: print from it, or choose “Save as PDF” there to keep a file.";

// The note of a print: the screen's own note of what the program did, or,
// when the browser took the page, what happened instead.
export function printNote(outcome: PrintOutcome, printed: string): string {
  return outcome === 'browser' ? BROWSER_PRINT_NOTE : printed;
}

export const NO_WINDOW = 'no window';
const NO_WINDOW_PDF = `Could not create the PDF: ${NO_WINDOW}`;

export function isNoWindow(error: ApiError): boolean {
  return error.code === 'internal' && (error.message === NO_WINDOW || error.message === NO_WINDOW_PDF);
}

export function listPrinters(call: Caller = invoke): Promise<PrinterInfo[]> {
  return call('list_printers');
}

function sendPrint(target: PrintTarget, call: Caller): Promise<unknown> {
  switch (target.kind) {
    case 'dialog':
      return call('print_page', {});
    case 'printer':
      return call('print_to', {
        printer: target.printer,
        width_mm: target.widthMm ?? null,
        height_mm: target.heightMm ?? null,
      });
    case 'pdf':
      return call('save_pdf', { path: target.path, width_mm: target.widthMm, height_mm: target.heightMm });
  }
}

// Rejects with the ApiError of any other failure.
export async function printPage(
  target: PrintTarget,
  call: Caller = invoke,
  browserPrint: () => void = () => window.print(),
): Promise<PrintOutcome> {
  try {
    await sendPrint(target, call);
    return 'printed';
  } catch (error) {
    if (isApiError(error) && isNoWindow(error)) {
      browserPrint();
      return 'browser';
    }
    throw error;
  }
}
