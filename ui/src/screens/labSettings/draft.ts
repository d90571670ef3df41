// The form's working copy of the record. Numbers are kept as the text the
// user typed until the save, so a half-typed "1." or an empty box is not
// turned into something else behind the user's back; the save reads them
// back and names the first box that holds no number. The range checks are
// the back end's: its message is shown as it comes.
import { LAB_SETTINGS_KEYS, NUMBER_KEYS, REAL_KEYS, type LabSettings, type NumberKey } from '../../settings/labSettings';

export type Draft = { [K in keyof LabSettings]: LabSettings[K] extends number ? string : LabSettings[K] };

export const WHOLE_NUMBER_PROBLEM = 'Enter a whole number';
export const NUMBER_PROBLEM = 'Enter a number';
export const LOGO_PROBLEM = 'Logo must be a PNG or JPEG under 200 KB';

const MAX_U32 = 4294967295;
export const MAX_LOGO_BYTES = 280000;
const LOGO_PREFIXES = ['data:image/png;base64,', 'data:image/jpeg;base64,'];

export function draftOf(record: LabSettings): Draft {
  const draft: Record<string, unknown> = { ...record };
  for (const key of NUMBER_KEYS) draft[key] = String(record[key]);
  return draft as Draft;
}

// The number a box holds, or null.
export function readNumber(key: NumberKey, text: string): number | null {
  const t = text.trim();
  if (REAL_KEYS.has(key)) {
    if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
    const n = Number(t);
    return Number.isFinite(n) ? n : null;
  }
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n <= MAX_U32 ? n : null;
}

export type ReadDraft = { ok: true; record: LabSettings } | { ok: false; key: NumberKey; problem: string };

// The record to send: the draft with every box read back as a number.
export function recordOf(draft: Draft): ReadDraft {
  const record: Record<string, unknown> = { ...draft };
  for (const key of NUMBER_KEYS) {
    const n = readNumber(key, draft[key]);
    if (n === null) return { ok: false, key, problem: REAL_KEYS.has(key) ? NUMBER_PROBLEM : WHOLE_NUMBER_PROBLEM };
    record[key] = n;
  }
  return { ok: true, record: record as unknown as LabSettings };
}

export function sameDraft(a: Draft, b: Draft): boolean {
  return LAB_SETTINGS_KEYS.every((key) => a[key] === b[key]);
}

// The logo as the record holds it; the problem when the file cannot be one.
export function logoProblem(dataUrl: string): string | null {
  if (dataUrl === '') return null;
  if (!LOGO_PREFIXES.some((p) => dataUrl.startsWith(p))) return LOGO_PROBLEM;
  return dataUrl.length > MAX_LOGO_BYTES ? LOGO_PROBLEM : null;
}
