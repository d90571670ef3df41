// Which row of the sheet a refusal of save_results is about, so the sheet can
// show it there. The back end names a row as "{test} → {parameter}…" (the
// completeness checks) or "{parameter}: …" (a value or override refused).
import { sentenceValues } from '../../bridge/sentences';
import { sentences } from '../../generated/api';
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
