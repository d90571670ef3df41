// Which row of the sheet a refusal of save_results is about, so the sheet can
// show it there. The back end names a row as "{test} → {parameter}…" (the
// completeness checks) or "{parameter}: …" (a value or override refused).
import type { SheetTest } from './results';

const ARROW = ' \u2192 ';

const namesRow = (rest: string, name: string) => rest.startsWith(`${name}: `) || rest.startsWith(`${name} has no result yet`);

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
  const arrow = message.indexOf(ARROW);
  if (arrow > 0) {
    const testName = message.slice(0, arrow);
    const named = tests.filter((t) => t.test_name === testName);
    if (named.length > 0) return longestMatch(named, message.slice(arrow + ARROW.length), edited);
  }
  return longestMatch(tests, message, edited);
}
