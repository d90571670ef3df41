// The test editor's working copy: every field as the user types it, turned
// into the TestSave of save_test only when saved. Reading the numbers is the
// editor's job; the rules of a test (names, codes, limits, formulas) are the
// back end's, which answers with its own message.
import { formatGstPercent, formatRupees, numberText, parseGstPercent, parseInteger, parseNumber, parseRupees, parseWhole } from './numbers';
import type { CatalogTest, ParameterInput, RefRange, ResultKind, Sex, TestSave } from '../../generated/api';

export type KindName = ResultKind['kind'];

export interface RangeDraft {
  key: number;
  sex: Sex | '';
  ageFrom: string; // days
  ageTo: string; // days; blank: no upper age
  low: string;
  high: string;
  criticalLow: string;
  criticalHigh: string;
  displayText: string;
}

export interface ParameterDraft {
  key: number;
  id: string | null;
  name: string;
  code: string;
  unit: string;
  kind: KindName;
  decimals: string;
  options: string[]; // choice
  normal: string[]; // choice: the options that count as normal
  normalText: string;
  formula: string;
  remarks: string;
  deltaPct: string;
  ranges: RangeDraft[];
}

export interface TestDraft {
  id: string | null;
  version: number | null;
  code: string;
  name: string;
  category: string;
  sampleType: string;
  method: string;
  price: string; // rupees
  gst: string; // percent
  tat: string; // minutes
  sortOrder: string;
  active: boolean;
  parameters: ParameterDraft[];
}

let nextKey = 1;
const key = () => nextKey++;

export const MAX_U32 = 4294967295;

export function blankRange(): RangeDraft {
  return { key: key(), sex: '', ageFrom: '0', ageTo: '', low: '', high: '', criticalLow: '', criticalHigh: '', displayText: '' };
}

export function blankParameter(name = ''): ParameterDraft {
  return {
    key: key(),
    id: null,
    name,
    code: '',
    unit: '',
    kind: 'numeric',
    decimals: '1',
    options: [],
    normal: [],
    normalText: '',
    formula: '',
    remarks: '',
    deltaPct: '',
    ranges: [],
  };
}

export function newTestDraft(): TestDraft {
  return {
    id: null,
    version: null,
    code: '',
    name: '',
    category: '',
    sampleType: '',
    method: '',
    price: '0',
    gst: '0',
    tat: '0',
    sortOrder: '0',
    active: true,
    parameters: [blankParameter()],
  };
}

function rangeDraft(r: RefRange): RangeDraft {
  return {
    key: key(),
    sex: r.sex ?? '',
    ageFrom: String(r.age_min_days),
    ageTo: numberText(r.age_max_days),
    low: numberText(r.low),
    high: numberText(r.high),
    criticalLow: numberText(r.critical_low),
    criticalHigh: numberText(r.critical_high),
    displayText: r.display_text ?? '',
  };
}

export function draftFromTest(t: CatalogTest): TestDraft {
  return {
    id: t.id,
    version: t.version,
    code: t.code,
    name: t.name,
    category: t.category,
    sampleType: t.sample_type,
    method: t.method,
    price: formatRupees(t.price),
    gst: formatGstPercent(t.gst_rate_bp),
    tat: String(t.tat_minutes),
    sortOrder: String(t.sort_order),
    active: t.active,
    parameters: t.parameters.map((p) => ({
      key: key(),
      id: p.id,
      name: p.name,
      code: p.code ?? '',
      unit: p.unit,
      kind: p.result_kind.kind,
      decimals: p.result_kind.kind === 'numeric' ? String(p.result_kind.decimals) : '1',
      options: p.result_kind.kind === 'choice' ? [...p.result_kind.options] : [],
      normal: p.result_kind.kind === 'choice' ? [...p.result_kind.normal] : [],
      normalText: p.normal_text,
      formula: p.formula ?? '',
      remarks: p.remarks,
      deltaPct: numberText(p.delta_pct),
      ranges: p.ranges.map(rangeDraft),
    })),
  };
}

// The names the formula check compares a formula with: every parameter of
// the test as it stands on screen, trimmed as the save trims them.
export function siblingNames(draft: TestDraft): string[] {
  return draft.parameters.map((p) => p.name.trim());
}

// Choice options typed one per line.
export function optionsFromText(text: string): string[] {
  return text.split('\n');
}

// ---- Editing steps, each answering a new draft -----------------------------

export function updateParameter(draft: TestDraft, index: number, change: Partial<ParameterDraft>): TestDraft {
  return { ...draft, parameters: draft.parameters.map((p, i) => (i === index ? { ...p, ...change } : p)) };
}

export function addParameter(draft: TestDraft): TestDraft {
  return { ...draft, parameters: [...draft.parameters, blankParameter()] };
}

export function removeParameter(draft: TestDraft, index: number): TestDraft {
  return { ...draft, parameters: draft.parameters.filter((_, i) => i !== index) };
}

// Moves a parameter one place up (-1) or down (+1); its id goes with it.
export function moveParameter(draft: TestDraft, index: number, step: -1 | 1): TestDraft {
  const to = index + step;
  if (to < 0 || to >= draft.parameters.length) return draft;
  const parameters = [...draft.parameters];
  [parameters[index], parameters[to]] = [parameters[to], parameters[index]];
  return { ...draft, parameters };
}

// Options change: normal values that are no longer options are dropped.
export function setOptions(draft: TestDraft, index: number, options: string[]): TestDraft {
  const p = draft.parameters[index];
  return updateParameter(draft, index, { options, normal: p.normal.filter((n) => options.includes(n)) });
}

export function toggleNormal(draft: TestDraft, index: number, option: string): TestDraft {
  const p = draft.parameters[index];
  const normal = p.normal.includes(option) ? p.normal.filter((n) => n !== option) : [...p.normal, option];
  // Kept in the order of the options.
  return updateParameter(draft, index, { normal: p.options.filter((o) => normal.includes(o)) });
}

export function updateRange(draft: TestDraft, index: number, rangeIndex: number, change: Partial<RangeDraft>): TestDraft {
  const p = draft.parameters[index];
  return updateParameter(draft, index, { ranges: p.ranges.map((r, i) => (i === rangeIndex ? { ...r, ...change } : r)) });
}

export function addRange(draft: TestDraft, index: number): TestDraft {
  const p = draft.parameters[index];
  return updateParameter(draft, index, { ranges: [...p.ranges, blankRange()] });
}

export function removeRange(draft: TestDraft, index: number, rangeIndex: number): TestDraft {
  const p = draft.parameters[index];
  return updateParameter(draft, index, { ranges: p.ranges.filter((_, i) => i !== rangeIndex) });
}

// ---- Reading the draft -------------------------------------------------------

// A problem of one field, named as the editor labels it.
export interface DraftProblem {
  field: string;
  message: string;
}

export type DraftResult = { ok: true; save: TestSave } | { ok: false; problem: DraftProblem };

class Problem extends Error {
  constructor(readonly problem: DraftProblem) {
    super(problem.message);
  }
}

function need<T>(value: T | null, field: string, message: string): T {
  if (value === null) throw new Problem({ field, message });
  return value;
}

function optionalNumber(text: string, field: string): number | null {
  if (text.trim() === '') return null;
  return need(parseNumber(text), field, `${field}: enter a number`);
}

function optionalText(text: string): string | null {
  return text.trim() === '' ? null : text;
}

function readRange(r: RangeDraft, where: string): RefRange {
  const ageMessage = `${where}: ages are whole days`;
  return {
    sex: r.sex === '' ? null : r.sex,
    age_min_days: r.ageFrom.trim() === '' ? 0 : need(parseWhole(r.ageFrom, MAX_U32), `${where} age from`, ageMessage),
    age_max_days: r.ageTo.trim() === '' ? null : need(parseWhole(r.ageTo, MAX_U32), `${where} age to`, ageMessage),
    low: optionalNumber(r.low, `${where} low`),
    high: optionalNumber(r.high, `${where} high`),
    critical_low: optionalNumber(r.criticalLow, `${where} critical low`),
    critical_high: optionalNumber(r.criticalHigh, `${where} critical high`),
    display_text: optionalText(r.displayText),
  };
}

function readKind(p: ParameterDraft, where: string): ResultKind {
  switch (p.kind) {
    case 'numeric':
      return { kind: 'numeric', decimals: need(parseWhole(p.decimals, 255), `${where} decimals`, `${where}: decimals 0 to 255`) };
    case 'text':
      return { kind: 'text' };
    case 'choice':
      return { kind: 'choice', options: p.options.filter((o) => o.trim() !== ''), normal: [...p.normal] };
  }
}

function readParameter(p: ParameterDraft, index: number): ParameterInput {
  const where = p.name.trim() === '' ? `Parameter ${index + 1}` : p.name.trim();
  const numeric = p.kind === 'numeric';
  return {
    id: p.id,
    name: p.name,
    code: optionalText(p.code),
    unit: p.unit,
    result_kind: readKind(p, where),
    normal_text: p.normalText,
    // Formulas and ranges belong to number parameters; what a kind change
    // hid is not sent.
    formula: numeric ? optionalText(p.formula) : null,
    remarks: p.remarks,
    delta_pct: optionalNumber(p.deltaPct, `${where} delta %`),
    ranges: numeric ? p.ranges.map((r, i) => readRange(r, `${where} range ${i + 1}`)) : [],
  };
}

export function buildTestSave(draft: TestDraft): DraftResult {
  try {
    const save: TestSave = {
      id: draft.id,
      version: draft.version,
      test: {
        code: draft.code,
        name: draft.name,
        category: draft.category,
        sample_type: draft.sampleType,
        method: draft.method,
        price: need(parseRupees(draft.price), 'Price', 'Price: enter rupees, for example 350 or 350.50'),
        gst_rate_bp: need(parseGstPercent(draft.gst), 'GST %', 'GST %: enter 0 to 28'),
        tat_minutes: need(parseWhole(draft.tat, MAX_U32), 'TAT (min)', 'TAT (min): enter whole minutes'),
        sort_order: need(parseInteger(draft.sortOrder), 'Sort order', 'Sort order: enter a whole number'),
        active: draft.active,
      },
      parameters: draft.parameters.map(readParameter),
    };
    return { ok: true, save };
  } catch (error) {
    if (error instanceof Problem) return { ok: false, problem: error.problem };
    throw error;
  }
}
