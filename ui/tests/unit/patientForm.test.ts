import { describe, expect, it } from 'vitest';
import { activityText } from '../../src/screens/orders/activity';
import type { AuditEntry as ActivityEntry } from '../../src/generated/api';
import { barPercent, statsByDoctor } from '../../src/screens/orders/doctors';
import { clampDays } from '../../src/screens/orders/history';
import { ageDaysOn, ageParts, daysBetween, draftOf, EMPTY_DRAFT, patientInput } from '../../src/screens/orders/patientForm';
import type { Patient } from '../../src/generated/api';

const saved: Patient = {
  id: 'p',
  version: 3,
  patient_no: 'P000001',
  name: 'Asha Verma',
  sex: 'female',
  dob: null,
  // 30 years 2 months 5 days, recorded on 1 Dec.
  age_days: 30 * 365 + 2 * 30 + 5,
  age_recorded_on: '2026-12-01',
  phone: '9876543210',
  whatsapp: '',
  address: 'Pune',
  created_at: 0,
};

describe('patient age', () => {
  it.each([
    ['2026-12-01', '2026-12-16', 15],
    ['2026-12-16', '2026-12-01', -15],
    ['2024-02-28', '2024-03-01', 2], // leap day
    ['2026-12-31', '2027-01-01', 1],
  ])('days from %s to %s', (a, b, n) => {
    expect(daysBetween(a, b)).toBe(n);
  });

  it('moves a recorded age on by the lab days since, never back, capped', () => {
    expect(ageDaysOn(saved, '2026-12-16')).toBe(saved.age_days + 15);
    expect(ageDaysOn(saved, '2026-11-01')).toBe(saved.age_days);
    expect(ageDaysOn({ age_days: 4294967290, age_recorded_on: '2026-01-01' }, '2026-12-16')).toBe(4294967295);
  });

  it.each([
    [0, { years: 0, months: 0, days: 0 }],
    [10950, { years: 30, months: 0, days: 0 }],
    [47811, { years: 130, months: 11, days: 31 }],
    [364, { years: 0, months: 11, days: 31 }], // no exact split: the parts stay acceptable
  ])('splits %i days into accepted parts', (days, parts) => {
    expect(ageParts(days)).toEqual(parts);
  });
});

describe('patient input', () => {
  it('a date of birth wins over the age, which is then not sent', () => {
    const checked = patientInput({ ...EMPTY_DRAFT, name: 'A', dob: '1990-05-04', years: '12' });
    expect(checked).toEqual({ input: expect.objectContaining({ dob: '1990-05-04', age: null, reason: null }) });
  });

  it.each([
    [{ years: '30' }, { years: 30, months: 0, days: 0 }],
    [{ years: '', months: '6', days: '3' }, { years: 0, months: 6, days: 3 }],
    [{ years: ' 1 ', months: '0' }, { years: 1, months: 0, days: 0 }],
  ])('an age %j is sent as %j', (age, parts) => {
    expect(patientInput({ ...EMPTY_DRAFT, ...age })).toEqual({ input: expect.objectContaining({ dob: null, age: parts }) });
  });

  it.each([
    [{}, 'Enter age or date of birth'],
    [{ years: '3.5' }, 'Enter the age in whole numbers'],
    [{ years: '-1' }, 'Enter the age in whole numbers'],
    [{ days: '9999999999' }, 'age out of range'],
  ])('%j is refused with "%s"', (age, problem) => {
    expect(patientInput({ ...EMPTY_DRAFT, ...age })).toEqual({ problem, field: 'years' });
  });

  it('a correction keeps the recorded age while its boxes are untouched', () => {
    const today = '2026-12-16';
    const draft = draftOf(saved, today);
    expect([draft.years, draft.months, draft.days]).toEqual(['30', '2', '20']);
    const same = patientInput({ ...draft, phone: '9876500000', reason: 'new number' }, saved, today);
    expect(same).toEqual({ input: expect.objectContaining({ age: { years: 30, months: 2, days: 5 }, reason: 'new number' }) });
    const changed = patientInput({ ...draft, years: '31' }, saved, today);
    expect(changed).toEqual({ input: expect.objectContaining({ age: { years: 31, months: 2, days: 20 } }) });
  });

  it('a correction of a patient with a date of birth shows the date, not an age', () => {
    const draft = draftOf({ ...saved, dob: '1996-10-01' }, '2026-12-16');
    expect([draft.dob, draft.years, draft.months, draft.days]).toEqual(['1996-10-01', '', '', '']);
  });
});

describe('list helpers', () => {
  it.each([
    ['', 1],
    ['0', 1],
    ['30', 30],
    ['1000', 366],
    ['x', 1],
  ])('days "%s" count as %i', (text, n) => {
    expect(clampDays(text)).toBe(n);
  });

  it('finds figures by doctor, walk-ins under the empty id, and sizes bars against the largest', () => {
    const by = statsByDoctor([
      { referrer_id: 'd1', orders: 2, billed: 800, last_order_at: 1 },
      { referrer_id: null, orders: 1, billed: 100, last_order_at: 2 },
    ]);
    expect(by.get('d1')?.billed).toBe(800);
    expect(by.get('')?.orders).toBe(1);
    expect([barPercent(800, 800), barPercent(400, 800), barPercent(1, 100000), barPercent(0, 800), barPercent(5, 0)]).toEqual([100, 50, 2, 0, 0]);
  });
});

describe('activity lines', () => {
  const entry = (action: string, detail: string, extra: Partial<ActivityEntry> = {}): ActivityEntry => ({
    seq: 1,
    at: 0,
    user_name: 'Dr Rao',
    action,
    entity: 'orders',
    entity_id: 'o',
    detail,
    entity_label: null,
    order_id: 'o',
    ...extra,
  });
  it.each([
    [entry('billing.discount', '{"from":1000,"reason":"regular patient","to":2500,"total_after":1,"total_before":2}'), 'Discount changed · ₹10.00 → ₹25.00 · regular patient'],
    [entry('orders.outsource', '{"lab":"Metro Labs","tests":2}'), 'Tests sent out · to Metro Labs'],
    [entry('orders.cancel_test', '{"package":null,"reason":"not needed","test":"Blood sugar"}'), 'Test cancelled · Blood sugar · not needed'],
    [entry('patients.correct', '{"fields":["name","phone"],"reason":null}', { entity: 'patients' }), 'Patient details corrected · name, phone'],
    [entry('samples.collect', '{}', { entity: 'samples', entity_label: '2612160001' }), 'Tube collected · 2612160001'],
    [entry('billing.payment', '{"amount":20000,"mode":"cash"}', { entity: 'payments' }), 'Payment · ₹200.00'],
    [entry('some.future_action', 'not json'), 'some.future_action'],
  ])('%#: %s', (e, text) => {
    expect(activityText(e)).toBe(text);
  });
});
