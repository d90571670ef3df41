// Which row of the sheet a refusal of save_results is about, so the sheet can
// show it there and move the focus to its box. The back end names a row as
// "{test} → {parameter}…" (the completeness checks) or "{parameter}: …" (a
// value or override refused).
import { sentenceValues } from '../../bridge/sentences';
import { sentences } from '../../generated/api';
import type { SheetProblem } from './liveSheet';
import type { SheetTest } from './results';

const namesRow = (rest: string, name: string) =>
  rest.startsWith(sentences.row_problem.fill(name, '')) || rest.startsWith(sentences.no_result_yet.fill(name));

function longestMatch(tests: SheetTest[], rest: string, edited: Set<string>): string | null {
  let best: { id: string; length: number; edited: boolean } | null = null;
  for (const t of tests) {
    for (const r of t.results) {
      if (!namesRow(rest, r.name)) continue;
      const candidate = { id: r.id, length: r.name.length, edited: edited.has(r.id) };
      // A longer name is the more exact match; between equal names, the row
      // the user changed is the one the refusal is about.
      if (!best || candidate.length > best.length || (candidate.length === best.length && candidate.edited && !best.edited)) {
        best = candidate;
      }
    }
  }
  return best?.id ?? null;
}

export function rowNamedBy(message: string, tests: SheetTest[], edited: Set<string> = new Set()): string | null {
  const inTest = sentenceValues(sentences.in_test, message);
  if (inTest) {
    const [testName, rest] = inTest;
    const named = tests.filter((t) => t.test_name === testName);
    if (named.length > 0) return longestMatch(named, rest, edited);
  }
  return longestMatch(tests, message, edited);
}

// The problem of a refusal: the row it names and the box it is about (an
// override's limit, text or unit, a test's comment, else the value).
const OVERRIDE_FIELDS = [
  [sentences.reference_text_too_long.text, 'text'],
  [sentences.reference_limits_not_numbers.text, 'low'],
  [sentences.reference_low_above_high.text, 'low'],
  [sentences.unit_too_long.text, 'unit'],
] as const;

export function problemOfAnswer(message: string, tests: SheetTest[], edited: Set<string>): SheetProblem {
  const comment = sentenceValues(sentences.comment_too_long, message);
  const commented = comment ? tests.find((t) => t.test_name === comment[0]) : undefined;
  if (commented) return { text: message, rowId: null, testId: commented.id, field: 'comment' };
  const rowId = rowNamedBy(message, tests, edited);
  if (!rowId) return { text: message, rowId: null, testId: null, field: null };
  const testId = tests.find((t) => t.results.some((r) => r.id === rowId))!.id;
  const override = OVERRIDE_FIELDS.find(([text]) => message.endsWith(`: ${text}`));
  return { text: message, rowId, testId, field: override ? override[1] : 'value' };
}
