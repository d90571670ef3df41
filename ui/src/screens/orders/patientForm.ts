// The patient form's rules: a date of birth, when given, decides the age and
// the entered age is not sent; otherwise the age in years, months and days.
// Days count on the lab's calendar (+05:30), never the browser's.
import type { AgeInput, Patient, PatientInput } from '../../generated/api';

export interface PatientDraft {
  name: string;
  sex: string;
  dob: string;
  years: string;
  months: string;
  days: string;
  phone: string;
  whatsapp: string;
  address: string;
  reason: string;
}

// What save_patient takes as its input. The form sends the sex as chosen,
// '' while none is, and the back end's refusal names the box.
export type FormPatientInput = Omit<PatientInput, 'sex'> & { sex: string };

// No sex is chosen for the user: the form asks for it.
export const EMPTY_DRAFT: PatientDraft = {
  name: '',
  sex: '',
  dob: '',
  years: '',
  months: '',
  days: '',
  phone: '',
  whatsapp: '',
  address: '',
  reason: '',
};

export const CHOOSE_SEX = 'Choose the sex';

const MAX_AGE_DAYS = 4294967295;
const DAY_MS = 86_400_000;

// Whole days from one "YYYY-MM-DD" to another (negative when b is earlier).
export function daysBetween(a: string, b: string): number {
  const ms = (d: string) => {
    const [y, m, day] = d.split('-').map(Number);
    return Date.UTC(y, m - 1, day);
  };
  return Math.round((ms(b) - ms(a)) / DAY_MS);
}

// The patient's age in days on a lab day: the recorded age moved on by the
// days since it was recorded, never back, capped like the stored column.
export function ageDaysOn(p: Pick<Patient, 'age_days' | 'age_recorded_on'>, day: string): number {
  return Math.min(MAX_AGE_DAYS, p.age_days + Math.max(0, daysBetween(p.age_recorded_on, day)));
}

// An age in days as the form's years, months (30 days) and days (365 days a
// year), the way the back end adds them up. Months stay below 12 and days
// below 32 so that the parts are always accepted.
export function ageParts(total: number): AgeInput {
  const years = Math.floor(total / 365);
  const rest = total % 365;
  const months = Math.min(11, Math.floor(rest / 30));
  return { years, months, days: Math.min(31, rest - 30 * months) };
}

const partText = (n: number) => (n === 0 ? '' : String(n));

// The form filled from a saved patient: the date of birth when there is
// one, else today's age (on the lab day `today`).
export function draftOf(p: Patient, today: string): PatientDraft {
  const age = p.dob ? { years: 0, months: 0, days: 0 } : ageParts(ageDaysOn(p, today));
  return {
    name: p.name,
    sex: p.sex,
    dob: p.dob ?? '',
    years: p.dob ? '' : String(age.years),
    months: p.dob ? '' : partText(age.months),
    days: p.dob ? '' : partText(age.days),
    phone: p.phone,
    whatsapp: p.whatsapp,
    address: p.address,
    reason: '',
  };
}

export type PatientCheck = { input: FormPatientInput } | { problem: string; field: 'years' };

// The input of save_patient from the form, or the problem with the age.
// `saved` is the patient being corrected: when the age boxes still show what
// the form was filled with, the age as it was recorded is sent, so the back
// end keeps the day it was recorded on.
export function patientInput(draft: PatientDraft, saved?: Patient, today?: string): PatientCheck {
  const base = {
    name: draft.name,
    sex: draft.sex,
    phone: draft.phone,
    whatsapp: draft.whatsapp,
    address: draft.address,
    reason: saved ? draft.reason : null,
  };
  const dob = draft.dob.trim();
  if (dob !== '') return { input: { ...base, dob, age: null } };
  const texts = [draft.years, draft.months, draft.days].map((t) => t.trim());
  if (texts.every((t) => t === '')) return { problem: 'Enter age or date of birth', field: 'years' };
  if (!texts.every((t) => /^\d{0,10}$/.test(t))) return { problem: 'Enter the age in whole numbers', field: 'years' };
  const [years, months, days] = texts.map((t) => (t === '' ? 0 : Number(t)));
  if ([years, months, days].some((n) => n > MAX_AGE_DAYS)) return { problem: 'age out of range', field: 'years' };
  let age: AgeInput = { years, months, days };
  if (saved && !saved.dob && today) {
    const shown = draftOf(saved, today);
    const untouched = [shown.years, shown.months, shown.days].every((t, i) => t.trim() === texts[i]);
    if (untouched) age = ageParts(saved.age_days);
  }
  return { input: { ...base, dob: null, age } };
}
