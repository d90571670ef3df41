// How the screen reads a dashboard reply: the doctor lists cut out of the
// JSON bytes, kept as columns (handed from a worker without a copy), and the
// page reading what a worker could not.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Dashboard, DoctorDayRow, DoctorTestRow } from '../../src/generated/api';
import { cutDoctorLists } from '../../src/screens/analytics/dashboardBytes';
import { columnBuffers, doctorColumns, doctorLists, splitDashboard } from '../../src/screens/analytics/dashboardParts';
import { readDashboard } from '../../src/screens/analytics/readDashboard';

const test = (referrer_id: string | null, test_id: string, count: number, name = `Test ${test_id}`): DoctorTestRow => ({
  referrer_id, test_id, name, category: 'Section 1', sample_type: 'Serum', count, billed: count * 25000, in_package: 0,
});
const day = (referrer_id: string | null, d: string, orders: number): DoctorDayRow => ({
  referrer_id, day: d, orders, billed: orders * 50000,
});

// A reply with its keys in the order the program writes them; `doctorName`
// lands in the doctors list, before the two lists.
function reply(doctorName = 'Dr Iyer', tests?: DoctorTestRow[], days?: DoctorDayRow[]): Dashboard {
  return {
    days: 30,
    kpis: { orders: 3, patients: 2 },
    previous: { orders: 1, patients: 1 },
    daily: [{ day: '2022-12-01', orders: 3, tests: 4, billed: 90000, collected: 50000 }],
    heatmap: [],
    tests: [{ test_id: 't1', name: 'Sodium "Na"', results: 2 }],
    packages: [],
    pay_modes: [{ name: 'Cash', count: 1, amount: 50000 }],
    doctors: [{ referrer_id: 'r1', name: doctorName, orders: 2, patients: 3 }],
    doctor_tests: tests ?? [test('r1', 't1', 9), test(null, 't1', 4), test('r2', 't2', 3), test('r1', 't2', 2, 'Ré ₹')],
    doctor_daily: days ?? [day('r1', '2022-12-01', 2), day(null, '2022-12-01', 1), day('r1', '2022-12-02', 1)],
    patients: { male: 1, female: 1, patients: 2 },
    quality: { results: 4 },
    operations: { staff: [] },
    exceptions: { cancellations: [] },
  } as unknown as Dashboard;
}

const bytesOf = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const parse = (bytes: Uint8Array) => JSON.parse(new TextDecoder().decode(bytes));
const withoutLists = ({ doctor_tests: _t, doctor_daily: _d, ...rest }: Dashboard) => rest;

describe('the doctor lists cut out of a reply', () => {
  it.each([
    ['a plain reply', reply()],
    ['a doctor named like the keys', reply('Dr ,"doctor_tests":[ ,"doctor_daily":[ ,"patients":{ \\')],
    ['a name that is not ASCII', reply('Dr Ré ₹ 医')],
    ['empty lists', reply('Dr Iyer', [], [])],
  ])('%s: the rest and each list read back whole', (_, r) => {
    const pieces = cutDoctorLists(bytesOf(r));
    expect(pieces).not.toBeNull();
    expect(parse(pieces!.rest)).toEqual(withoutLists(r));
    expect(parse(pieces!.tests)).toEqual(r.doctor_tests);
    expect(parse(pieces!.days)).toEqual(r.doctor_daily);
  });

  it.each([
    ['a reply without the days', (() => { const { doctor_daily: _, ...r } = reply(); return r; })()],
    ['the lists the other way round', (() => { const { doctor_tests, doctor_daily, patients, ...r } = reply(); return { ...r, doctor_daily, doctor_tests, patients }; })()],
    ['another value', [1, 2, 3]],
  ])('%s is not cut', (_, value) => {
    expect(cutDoctorLists(bytesOf(value))).toBeNull();
  });
});

describe("a doctor's rows from the columns", () => {
  const r = reply();
  const keyOf = (id: string | null) => id ?? 'self';

  it('are the rows of the reply, in its order and with its keys, after a hand-over without a copy', () => {
    const columns = doctorColumns(r.doctor_tests, r.doctor_daily);
    const lists = doctorLists(structuredClone(columns, { transfer: columnBuffers(columns) }));
    for (const key of ['r1', 'r2', 'self']) {
      const tests = r.doctor_tests.filter((t) => keyOf(t.referrer_id) === key);
      const days = r.doctor_daily.filter((t) => keyOf(t.referrer_id) === key);
      expect(lists.testsOf(key)).toEqual(tests);
      expect(lists.testsOf(key).map(Object.keys)).toEqual(tests.map(Object.keys));
      expect(lists.daysOf(key)).toEqual(days);
      expect(lists.daysOf(key).map(Object.keys)).toEqual(days.map(Object.keys));
    }
    expect(lists.testsOf('nobody')).toEqual([]);
    expect(lists.testsOf('constructor')).toEqual([]);
  });
});

describe('reading a reply', () => {
  afterEach(() => vi.unstubAllGlobals());
  const r = reply();
  const blob = () => new Blob([JSON.stringify(r)]);
  const expectWhole = async (d: Awaited<ReturnType<typeof readDashboard>>) => {
    const { doctorListsNow: _, doctorLists: lists, ...figures } = d;
    expect(figures).toEqual(withoutLists(r));
    expect((await lists).testsOf('r1')).toEqual(r.doctor_tests.filter((t) => t.referrer_id === 'r1'));
    expect((await lists).daysOf('self')).toEqual(r.doctor_daily.filter((t) => t.referrer_id === null));
  };

  // A worker that answers as told, or fails to start.
  function stubWorker(answers: unknown[] | 'cannot start' | 'error') {
    vi.stubGlobal(
      'Worker',
      class {
        onmessage: ((e: { data: unknown }) => void) | null = null;
        onerror: ((e: { message: string; preventDefault(): void }) => void) | null = null;
        constructor() {
          if (answers === 'cannot start') throw new Error('no workers here');
        }
        postMessage() {
          setTimeout(() => {
            if (answers === 'error') this.onerror?.({ message: 'script failed', preventDefault() {} });
            else for (const data of answers) this.onmessage?.({ data });
          });
        }
        terminate() {}
      },
    );
  }

  it('reads a short reply on the page, lists and all at once', async () => {
    const d = await readDashboard(blob());
    expect(d.doctorListsNow).not.toBeNull();
    await expectWhole(d);
  });

  it("takes a long reply's figures, then its lists, from the worker", async () => {
    const { figures, columns } = splitDashboard(r);
    stubWorker([{ figures }, { columns }]);
    const d = await readDashboard(blob(), 0);
    expect(d.doctorListsNow).toBeNull();
    await expectWhole(d);
  });

  it.each([
    ['cannot start', 'cannot start' as const],
    ['fails before the figures', [{ failed: 'SyntaxError' }]],
    ['fails after the figures', [{ figures: splitDashboard(r).figures }, { failed: 'out of memory' }]],
    ['cannot load its script', 'error' as const],
  ])('reads on the page what a worker that %s could not', async (_, answers) => {
    stubWorker(answers);
    await expectWhole(await readDashboard(blob(), 0));
  });
});
