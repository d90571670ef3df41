// A dashboard as the screen holds it. A year's reply is tens of MB, nearly
// all of it every doctor's tests and days, of which the screen shows one
// doctor's at a time. Those two lists are kept as columns in typed arrays,
// which a worker hands to the page without a copy (the texts once per
// distinct test or day), and a doctor's rows are made when first shown.
import type { Dashboard, DoctorDayRow, DoctorTestRow } from '../../generated/api';

// The key a doctor's rows share across the three doctor lists; walk-ins
// (no referrer) have their own.
export const WALK_IN = 'self';
export const doctorKey = (referrerId: string | null): string => referrerId ?? WALK_IN;

export type DashboardFigures = Omit<Dashboard, 'doctor_tests' | 'doctor_daily'>;

// One list of per-doctor rows. Row i's texts are texts[textsOf[i]] (by
// textKeys), its numbers numbers[i * numberKeys.length + k]; `order` holds
// the rows doctor by doctor, each doctor's in the reply's order, and
// at[doctor key] the range of `order` that is theirs.
export interface RowColumns {
  textKeys: string[];
  numberKeys: string[];
  texts: string[][];
  textsOf: Uint32Array;
  numbers: Float64Array;
  order: Uint32Array;
  at: Record<string, { referrer_id: string | null; start: number; end: number }>;
}

// Every doctor's tests and days, as columns.
export interface DoctorColumns {
  tests: RowColumns;
  days: RowColumns;
}

// One doctor's rows of either list, made when first asked for.
export interface DoctorLists {
  testsOf(key: string): DoctorTestRow[];
  daysOf(key: string): DoctorDayRow[];
}

// The screen's dashboard: the figures at once, the doctor lists now (read on
// the page) or once a worker has read them.
export interface LoadedDashboard extends DashboardFigures {
  doctorListsNow: DoctorLists | null;
  doctorLists: Promise<DoctorLists>;
}

type Row = { referrer_id: string | null } & Record<string, unknown>;

function rowColumns<R extends { referrer_id: string | null }>(
  rows: readonly R[],
  textKeys: (keyof R & string)[],
  numberKeys: (keyof R & string)[],
): RowColumns {
  const texts: string[][] = [];
  const textIndex = new Map<string, number>();
  const textsOf = new Uint32Array(rows.length);
  const numbers = new Float64Array(rows.length * numberKeys.length);
  const byDoctor = new Map<string, number[]>();
  rows.forEach((r, i) => {
    const tuple = textKeys.map((k) => String(r[k]));
    const joined = tuple.join('\u0000');
    let t = textIndex.get(joined);
    if (t === undefined) {
      t = texts.push(tuple) - 1;
      textIndex.set(joined, t);
    }
    textsOf[i] = t;
    numberKeys.forEach((k, n) => (numbers[i * numberKeys.length + n] = Number(r[k])));
    const key = doctorKey(r.referrer_id);
    const list = byDoctor.get(key);
    if (list) list.push(i);
    else byDoctor.set(key, [i]);
  });
  const order = new Uint32Array(rows.length);
  const at: RowColumns['at'] = {};
  let end = 0;
  for (const [key, list] of byDoctor) {
    order.set(list, end);
    at[key] = { referrer_id: rows[list[0]].referrer_id, start: end, end: end + list.length };
    end += list.length;
  }
  return { textKeys, numberKeys, texts, textsOf, numbers, order, at };
}

const TEST_TEXTS: (keyof DoctorTestRow)[] = ['test_id', 'name', 'category', 'sample_type'];
const TEST_NUMBERS: (keyof DoctorTestRow)[] = ['count', 'billed', 'in_package'];
const DAY_TEXTS: (keyof DoctorDayRow)[] = ['day'];
const DAY_NUMBERS: (keyof DoctorDayRow)[] = ['orders', 'billed'];

export function doctorColumns(tests: DoctorTestRow[], days: DoctorDayRow[]): DoctorColumns {
  return { tests: rowColumns(tests, TEST_TEXTS, TEST_NUMBERS), days: rowColumns(days, DAY_TEXTS, DAY_NUMBERS) };
}

export function splitDashboard(d: Dashboard): { figures: DashboardFigures; columns: DoctorColumns } {
  const { doctor_tests, doctor_daily, ...figures } = d;
  return { figures, columns: doctorColumns(doctor_tests, doctor_daily) };
}

// The buffers a worker hands over rather than copies.
export function columnBuffers(c: DoctorColumns): ArrayBuffer[] {
  return [c.tests, c.days].flatMap((r) => [r.textsOf, r.numbers, r.order].map((a) => a.buffer as ArrayBuffer));
}

// A doctor's rows, keys in the reply's order: referrer_id, the texts, the
// numbers.
function doctorRows(c: RowColumns, key: string): Row[] {
  const range = Object.hasOwn(c.at, key) ? c.at[key] : undefined;
  if (!range) return [];
  const rows: Row[] = [];
  for (let o = range.start; o < range.end; o++) {
    const i = c.order[o];
    const row: Row = { referrer_id: range.referrer_id };
    const tuple = c.texts[c.textsOf[i]];
    c.textKeys.forEach((k, t) => (row[k] = tuple[t]));
    c.numberKeys.forEach((k, n) => (row[k] = c.numbers[i * c.numberKeys.length + n]));
    rows.push(row);
  }
  return rows;
}

function rowsOf<R>(c: RowColumns): (key: string) => R[] {
  const made = new Map<string, R[]>();
  return (key) => {
    let rows = made.get(key);
    if (!rows) {
      rows = doctorRows(c, key) as unknown as R[];
      made.set(key, rows);
    }
    return rows;
  };
}

export function doctorLists(c: DoctorColumns): DoctorLists {
  return { testsOf: rowsOf<DoctorTestRow>(c.tests), daysOf: rowsOf<DoctorDayRow>(c.days) };
}

// A dashboard read whole on the page.
export function dashboardReadHere(d: Dashboard): LoadedDashboard {
  const { figures, columns } = splitDashboard(d);
  const lists = doctorLists(columns);
  return { ...figures, doctorListsNow: lists, doctorLists: Promise.resolve(lists) };
}
