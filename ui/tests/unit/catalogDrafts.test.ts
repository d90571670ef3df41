import { describe, expect, it } from 'vitest';
import { formatGstPercent, formatRupees, parseGstPercent, parseRupees } from '../../src/screens/catalog/numbers';
import { addMember, buildPackageSave, draftFromPackage, moveMember, newPackageDraft } from '../../src/screens/catalog/packageDraft';
import { matchesSearch } from '../../src/screens/catalog/search';
import {
  buildTestSave,
  draftFromTest,
  moveParameter,
  newTestDraft,
  setOptions,
  siblingNames,
  toggleNormal,
  updateParameter,
  updateRange,
  addRange,
} from '../../src/screens/catalog/testDraft';
import type { CatalogPackage, CatalogTest } from '../../src/generated/api';
import { csvImportSummary, tavroskSummary } from '../../src/screens/catalog/useCatalogFiles';

const hb = {
  id: '0190a5b2-0000-7000-8000-0000000000a1',
  position: 0,
  name: 'Haemoglobin',
  code: 'HGB',
  unit: 'g/dL',
  result_kind: { kind: 'numeric' as const, decimals: 1 },
  normal_text: '',
  formula: null,
  remarks: '',
  delta_pct: 20,
  ranges: [
    { sex: 'male' as const, age_min_days: 6570, age_max_days: null, low: 13, high: 17, critical_low: 7, critical_high: 20, display_text: null },
    { sex: null, age_min_days: 0, age_max_days: 6570, low: 11, high: 16, critical_low: null, critical_high: null, display_text: '11 – 16' },
  ],
};
const mchc = {
  ...hb,
  id: '0190a5b2-0000-7000-8000-0000000000a2',
  position: 1,
  name: 'MCHC',
  code: null,
  delta_pct: null,
  formula: '{Haemoglobin} * 100 / {PCV}',
  ranges: [],
};
const colour = {
  ...hb,
  id: '0190a5b2-0000-7000-8000-0000000000a3',
  position: 2,
  name: 'Colour',
  code: null,
  delta_pct: null,
  result_kind: { kind: 'choice' as const, options: ['Clear', 'Turbid'], normal: ['Clear'] },
  normal_text: 'Clear',
  ranges: [],
};
const cbc: CatalogTest = {
  id: '0190a5b2-0000-7000-8000-000000000001',
  version: 3,
  code: 'CBC',
  name: 'Complete Blood Count',
  category: 'Haematology',
  sample_type: 'EDTA Blood',
  method: '',
  price: 35050,
  gst_rate_bp: 1250,
  tat_minutes: 60,
  sort_order: 0,
  active: true,
  parameters: [hb, mchc, colour],
};

describe('catalogue numbers', () => {
  it('reads and writes rupees and GST as the back end keeps them', () => {
    const rupees: [string, number | null][] = [
      ['350', 35000],
      ['350.5', 35050],
      ['350.05', 35005],
      [' 12. ', 1200],
      ['0', 0],
      ['.5', null],
      ['350.505', null],
      ['-10', null],
      ['1,000', null],
      ['₹10', null],
      ['', null],
    ];
    for (const [text, paise] of rupees) expect(parseRupees(text), text).toBe(paise);
    expect([0, 5, 1250, 35000, -5].map(formatRupees)).toEqual(['0.00', '0.05', '12.50', '350.00', '-0.05']);
    const gst: [string, number | null][] = [
      ['18', 1800],
      ['12.345', 1235],
      ['0.125', 13],
      ['28', 2800],
      ['28.01', null],
      ['-5', null],
      ['x', null],
    ];
    for (const [text, bp] of gst) expect(parseGstPercent(text), text).toBe(bp);
    expect([1800, 1250, 0, 5].map(formatGstPercent)).toEqual(['18', '12.5', '0', '0.05']);
  });
});

describe('test draft', () => {
  it('gives back the stored test unchanged when nothing is edited', () => {
    const built = buildTestSave(draftFromTest(cbc));
    expect(built.ok).toBe(true);
    if (!built.ok) return;
    expect(built.save).toEqual({
      id: cbc.id,
      version: 3,
      test: {
        code: 'CBC',
        name: 'Complete Blood Count',
        category: 'Haematology',
        sample_type: 'EDTA Blood',
        method: '',
        price: 35050,
        gst_rate_bp: 1250,
        tat_minutes: 60,
        sort_order: 0,
        active: true,
      },
      parameters: cbc.parameters.map(({ position: _position, ...p }) => p),
    });
  });

  it('sends a new test without id or version, blank optional texts as null', () => {
    let d = { ...newTestDraft(), name: 'Urea', price: '250' };
    d = updateParameter(d, 0, { name: 'Urea', code: '  ', formula: ' ', unit: 'mg/dL' });
    d = addRange(d, 0);
    d = updateRange(d, 0, 0, { low: '15', high: '40', displayText: '' });
    const built = buildTestSave(d);
    expect(built.ok && built.save.id === null && built.save.version === null).toBe(true);
    if (!built.ok) return;
    expect(built.save.parameters[0]).toEqual({
      id: null,
      name: 'Urea',
      code: null,
      unit: 'mg/dL',
      result_kind: { kind: 'numeric', decimals: 1 },
      normal_text: '',
      formula: null,
      remarks: '',
      delta_pct: null,
      ranges: [{ sex: null, age_min_days: 0, age_max_days: null, low: 15, high: 40, critical_low: null, critical_high: null, display_text: null }],
    });
  });

  it('names the first field it cannot read', () => {
    const cases: [Partial<ReturnType<typeof newTestDraft>>, string][] = [
      [{ price: '12.345' }, 'Price'],
      [{ gst: '30' }, 'GST %'],
      [{ tat: '1.5' }, 'TAT (min)'],
      [{ sortOrder: 'first' }, 'Sort order'],
    ];
    for (const [change, field] of cases) {
      const built = buildTestSave({ ...draftFromTest(cbc), ...change });
      expect(built.ok ? null : built.problem.field).toBe(field);
    }
    const badRange = updateRange(draftFromTest(cbc), 0, 1, { high: '16 g' });
    const built = buildTestSave(badRange);
    expect(built.ok ? null : built.problem).toEqual({ field: 'Haemoglobin range 2 high', message: 'Haemoglobin range 2 high: enter a number' });
    const badAge = buildTestSave(updateRange(draftFromTest(cbc), 0, 0, { ageTo: '18y' }));
    expect(badAge.ok ? null : badAge.problem.message).toBe('Haemoglobin range 1: ages are whole days');
  });

  it('does not send the formula or ranges a change of kind has hidden', () => {
    let d = updateParameter(draftFromTest(cbc), 1, { kind: 'text' });
    d = updateParameter(d, 0, { kind: 'choice', options: ['Low', 'Normal'], normal: ['Normal'] });
    const built = buildTestSave(d);
    if (!built.ok) throw new Error(built.problem.message);
    expect(built.save.parameters[1]).toMatchObject({ result_kind: { kind: 'text' }, formula: null, ranges: [] });
    expect(built.save.parameters[0]).toMatchObject({ result_kind: { kind: 'choice', options: ['Low', 'Normal'], normal: ['Normal'] }, ranges: [] });
    // Switching back brings them back.
    const back = buildTestSave(updateParameter(d, 1, { kind: 'numeric' }));
    expect(back.ok && back.save.parameters[1].formula).toBe('{Haemoglobin} * 100 / {PCV}');
  });

  it('moves parameters with their ids and lists the siblings as the save trims them', () => {
    let d = moveParameter(draftFromTest(cbc), 2, -1);
    expect(d.parameters.map((p) => p.id)).toEqual([hb.id, colour.id, mchc.id]);
    expect(moveParameter(d, 0, -1)).toBe(d);
    d = updateParameter(d, 0, { name: '  Hb ' });
    expect(siblingNames(d)).toEqual(['Hb', 'Colour', 'MCHC']);
  });

  it('keeps normal values among the options, in option order', () => {
    let d = draftFromTest(cbc);
    d = setOptions(d, 2, ['Clear', 'Slightly turbid', 'Turbid']);
    d = toggleNormal(d, 2, 'Slightly turbid');
    expect(d.parameters[2].normal).toEqual(['Clear', 'Slightly turbid']);
    d = toggleNormal(d, 2, 'Clear');
    expect(d.parameters[2].normal).toEqual(['Slightly turbid']);
    d = setOptions(d, 2, ['Clear', 'Turbid', '']);
    expect(d.parameters[2].normal).toEqual([]);
    const built = buildTestSave(d);
    expect(built.ok && built.save.parameters[2].result_kind).toEqual({ kind: 'choice', options: ['Clear', 'Turbid'], normal: [] });
  });
});

describe('package draft', () => {
  const pkg: CatalogPackage = {
    id: '0190a5b2-0000-7000-8000-0000000000f1',
    version: 2,
    code: 'FEVER',
    name: 'Fever Panel',
    price: 149900,
    gst_rate_bp: 0,
    active: true,
    test_ids: ['a', 'b', 'c'],
  };

  it('sends [id, version] and the members in their order', () => {
    const d = moveMember(addMember(addMember(draftFromPackage(pkg), 'd'), 'a'), 3, -1);
    expect(buildPackageSave(d)).toEqual({
      ok: true,
      args: {
        id: [pkg.id, 2],
        input: { code: 'FEVER', name: 'Fever Panel', price: 149900, gst_rate_bp: 0, active: true, test_ids: ['a', 'b', 'd', 'c'] },
      },
    });
    const fresh = buildPackageSave({ ...newPackageDraft(), name: 'P', price: 'free' });
    expect(fresh).toEqual({ ok: false, message: 'Price: enter rupees, for example 999 or 999.50' });
  });
});

describe('catalogue texts', () => {
  it('summarises the imports and searches by every word', () => {
    expect(csvImportSummary([1, 17])).toBe('Tests CSV imported: 1 test added, 17 updated.');
    expect(tavroskSummary({ created: 2, skipped: [] })).toBe('Tavrosk list imported: 2 tests added.');
    expect(tavroskSummary({ created: 0, skipped: ['CBC', 'Lipid Profile'] })).toBe(
      'Tavrosk list imported: 0 tests added. Already in the catalogue, left out: CBC, Lipid Profile.',
    );
    expect(matchesSearch('blood hae', 'Complete Blood Count', 'CBC', 'Haematology')).toBe(true);
    expect(matchesSearch('blood urine', 'Complete Blood Count', 'CBC', 'Haematology')).toBe(false);
    expect(matchesSearch('  ', 'x')).toBe(true);
  });
});
