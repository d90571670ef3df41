// The tests and packages of a new order: finding them by what is typed, and
// refusing, as they are added, a test that would come on two lines (the
// booking refuses it too, in the same words).
import { sentences } from '../../generated/api';

export interface Item {
  kind: 'test' | 'package';
  id: string;
  code: string;
  name: string;
  price: number;
  gst_rate_bp: number;
  // The tests the line brings: the test itself, or the package's members.
  test_ids: string[];
}

// The items that match the typed text and are not on the order yet: a code
// or a name equal to the text first (so Enter takes "Test 2", not "Test 25"),
// then the names that contain it, each group in catalogue order.
export function findItems(catalogue: Item[], typed: string, chosen: Item[], limit = 12): Item[] {
  const needle = typed.trim().toLowerCase();
  if (!needle) return [];
  const open = catalogue.filter((c) => !chosen.some((i) => i.id === c.id));
  const exact = open.filter((c) => c.code.toLowerCase() === needle || c.name.toLowerCase() === needle);
  const partial = open.filter((c) => !exact.includes(c) && c.name.toLowerCase().includes(needle));
  return [...exact, ...partial].slice(0, limit);
}

// Why the next item cannot join the order, in create_order's words, or null.
// Lines are looked at in order; the first test of the new line that an
// earlier line already brings decides the sentence.
export function doubleBilling(chosen: Item[], next: Item, testName: (id: string) => string): string | null {
  const broughtBy = new Map<string, string>();
  for (const line of chosen) {
    for (const id of line.test_ids) if (!broughtBy.has(id)) broughtBy.set(id, line.name);
  }
  for (const id of next.test_ids) {
    const earlier = broughtBy.get(id);
    if (earlier === undefined) continue;
    const t = testName(id);
    // The test's own line and the package that brings it, whichever came first.
    if (earlier === t || next.name === t) return sentences.already_included.fill(t, earlier === t ? next.name : earlier);
    return sentences.in_both.fill(t, earlier, next.name);
  }
  return null;
}
