// One print of a screen (the report, the tube labels): through the print
// dialog, on a named printer, or into a PDF file the user names first. The
// screen lays its sheet out and prints it in `work`; the job keeps the
// busy flag, the failure and the note of what was done.
import { useState } from 'react';
import { toApiError } from '../bridge/apiError';
import type { Caller } from '../bridge/invoke';
import { usePathChooser } from '../components/PathChooser';
import type { PrintTarget } from './print';

export type PrintHow = 'dialog' | 'printer' | 'pdf';

export interface PdfFile {
  title: string;
  defaultPath: string;
}

export interface Paper {
  widthMm: number;
  heightMm: number;
}

const PDF_FILTER = { name: 'PDF', extensions: ['pdf'] };

export function printTarget(how: PrintHow, path: string | null, printer: string, paper: Paper): PrintTarget {
  if (how === 'pdf') return { kind: 'pdf', path: path!, widthMm: paper.widthMm, heightMm: paper.heightMm };
  if (how === 'printer') return { kind: 'printer', printer, widthMm: paper.widthMm, heightMm: paper.heightMm };
  return { kind: 'dialog' };
}

// Resolves once every image the selector finds has been decoded, so the
// printed page is never missing its barcodes, logo, signatures or QR code.
export async function imagesReady(selector: string): Promise<void> {
  const images = Array.from(document.querySelectorAll<HTMLImageElement>(selector));
  await Promise.all(images.map((img) => img.decode().catch(() => undefined)));
}

export function usePrintJob(call: Caller) {
  const { choose, prompt } = usePathChooser(call);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);

  // `work` prints (into `path` for a PDF) and answers the note to show.
  const run = async (how: PrintHow, pdf: PdfFile, work: (path: string | null) => Promise<string>) => {
    setProblem(null);
    setNote(null);
    let path: string | null = null;
    if (how === 'pdf') {
      const chosen = await choose('save', { ...pdf, filters: [PDF_FILTER] }).catch((err) => {
        setProblem(toApiError(err).message);
        return null;
      });
      if (typeof chosen !== 'string') return;
      path = chosen;
    }
    setBusy(true);
    try {
      setNote(await work(path));
    } catch (err) {
      setProblem(toApiError(err).message);
    } finally {
      setBusy(false);
    }
  };

  return { run, busy, problem, note, prompt };
}
