import { describe, expect, it } from 'vitest';
import { ACTION_AREAS, actionsOfFilter } from '../../src/screens/audit/auditActions';
import { auditQuery, detailText, labMidnightMs, NO_FILTERS, spanProblem } from '../../src/screens/audit/auditQuery';

const LAB_MIDNIGHT_16_DEC_2026 = Date.UTC(2026, 11, 15, 18, 30);

describe('the audit log query', () => {
  it('sends a span of lab days with the end day included', () => {
    expect(labMidnightMs('2026-12-16')).toBe(LAB_MIDNIGHT_16_DEC_2026);
    const q = auditQuery({ ...NO_FILTERS, from: '2026-12-16', to: '2026-12-16' }, null);
    expect(q.from_ms).toBe(LAB_MIDNIGHT_16_DEC_2026);
    expect(q.to_ms).toBe(LAB_MIDNIGHT_16_DEC_2026 + 86_400_000);
    // Only one end, or none.
    expect(auditQuery({ ...NO_FILTERS, to: '2026-12-16' }, null)).toMatchObject({ from_ms: null, to_ms: LAB_MIDNIGHT_16_DEC_2026 + 86_400_000 });
    expect(auditQuery(NO_FILTERS, null)).toMatchObject({ from_ms: null, to_ms: null, user_id: null, q: '', limit: 100 });
  });

  it.each([
    ['2026-12-17', '2026-12-16', 'The start date is after the end date'],
    // A start one day after the end reaches the program as an empty span, not a refusal.
    ['2026-12-17', '2026-12-16', 'The start date is after the end date'],
    ['2026-12-16', '2026-12-16', null],
    ['2026-12-16', '', null],
    ['', '2026-12-16', null],
    ['2027-01-01', '2026-12-31', 'The start date is after the end date'],
  ])('from %s to %s: %s', (from, to, problem) => {
    expect(spanProblem({ from, to })).toBe(problem);
  });

  it.each([
    // Looks are left out unless asked for.
    [{}, [], ['patients.search', 'orders.view']],
    [{ includeLooks: true }, [], []],
    // A look asked for by name is shown.
    [{ action: 'orders.view' }, ['orders.view'], ['patients.search']],
    [{ action: 'billing.refund' }, ['billing.refund'], ['patients.search', 'orders.view']],
    [{ action: 'area:samples' }, ['samples.collect', 'samples.reject', 'samples.uncollect'], ['patients.search', 'orders.view']],
    [{ action: 'area:patients' }, ['patients.save', 'patients.correct', 'patients.search'], ['orders.view']],
  ])('filters %j: actions %j, left out %j', (filters, actions, excluded) => {
    const q = auditQuery({ ...NO_FILTERS, ...filters }, null);
    expect(q.actions).toEqual(actions);
    expect(q.exclude_actions).toEqual(excluded);
  });

  it('asks for the next page below the last entry held, and for one person or the system', () => {
    expect(auditQuery(NO_FILTERS, 4321).before_seq).toBe(4321);
    expect(auditQuery({ ...NO_FILTERS, staff: 'system' }, null).user_id).toBe('system');
    const id = '0190a5b2-0000-7000-8000-000000000001';
    expect(auditQuery({ ...NO_FILTERS, staff: id, q: ' 50% ' }, null)).toMatchObject({ user_id: id, q: ' 50% ' });
  });

  it('knows every action the program writes, each once', () => {
    const names = ACTION_AREAS.flatMap((a) => a.actions.map(([n]) => n));
    expect(names).toHaveLength(67);
    expect(new Set(names).size).toBe(67);
    for (const n of names) expect(n).toMatch(/^[a-z]+\.[a-z_]+$/);
    expect(actionsOfFilter('area:nothing')).toEqual([]);
  });
});

describe('an entry detail in words', () => {
  it.each([
    ['orders.view', '{}', ''],
    ['samples.reject', '{"reason":"haemolysed","type":"EDTA"}', 'reason: haemolysed · type: EDTA'],
    ['backup.password_changed', '{"backup_password":"[hidden]","note":"x"}', 'backup password: [hidden] · note: x'],
    ['billing.discount', '{"from":1000,"reason":"staff","to":2550}', 'from: ₹10.00 · reason: staff · to: ₹25.50'],
    ['orders.create', '{"discount":0,"discount_reason":"","tests":3,"total":31707}', 'discount: ₹0.00 · discount reason:  · tests: 3 · total: ₹317.07'],
    ['orders.outsource', '{"lab":"City Lab","tests":["CBC","LFT"]}', 'lab: City Lab · tests: CBC, LFT'],
    ['users.update', '{"fields":[{"a":1}],"was":null}', 'fields: [{"a":1}] · was: —'],
    ['x.y', '[{"pin":"[hidden]"}]', '[{"pin":"[hidden]"}]'],
    ['x.y', 'not json', 'not json'],
  ])('%s %s', (action, detail, shown) => {
    expect(detailText(action, detail)).toBe(shown);
  });
});
