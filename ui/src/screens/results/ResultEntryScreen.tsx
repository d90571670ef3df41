// The result sheet of one order: values by test, skips and comments, unit
// and range overrides, the technician's note; Save and Submit. Only what the
// user changed travels, against the order's version of the last answer; the
// answer replaces the sheet, so calculated rows show what the program worked
// out. A Conflict reads the order again and keeps the unsaved edits on top.
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { useLeaveGuard } from '../../app/unsaved';
import { toApiError } from '../../bridge/apiError';
import { ColumnHeads } from '../../components/ColumnHeads';
import { BOARD_KEY } from '../../orders/board';
import { useKeepDetail } from '../../orders/orderDetail';
import { WithOrder } from '../../orders/WithOrder';
import {
  FLAG_LETTER,
  NO_EDITS,
  hasEdits,
  isCalculated,
  overrideEditOf,
  saveInput,
  testEditOf,
  type OverrideEdit,
  type ResultRow,
  type SheetDetail,
  type SheetEdits,
  type SheetTest,
  type TestEdit,
} from './results';
import { PENDING_KEY } from './verificationQueries';
import { rowNamedBy } from './problemRow';
import './results.css';

export const KEYS_HINT =
  'Tab or Enter: next value · Alt+O: unit and range override of the value you are on (Alt+O or Escape to come back) · Ctrl+S: save · Ctrl+Enter: submit';

// The value the sheet starts on: the first one still empty (else the first),
// of a test not skipped; calculated rows take no typing.
function firstEmptyValue(d: SheetDetail): string | null {
  const rows = d.tests.filter((t) => !t.skipped).flatMap((t) => t.results.filter((r) => !isCalculated(r)));
  return (rows.find((r) => r.value === '') ?? rows[0])?.id ?? null;
}

export function ResultEntryScreen() {
  return (
    <WithOrder title="Results">
      {(d) => <Sheet d={d as unknown as SheetDetail} />}
    </WithOrder>
  );
}

function Sheet({ d }: { d: SheetDetail }) {
  const call = useCaller();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const keep = useKeepDetail(d.order.id);
  const [edits, setEdits] = useState<SheetEdits>(NO_EDITS);
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState<'save' | 'submit' | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const problemRow = problem ? rowNamedBy(problem, d.tests, new Set(Object.keys(edits.values))) : null;
  const [saved, setSaved] = useState<string | null>(null);
  const [openOverrides, setOpenOverrides] = useState<Record<string, boolean>>({});
  // Tab walks the values alone unless the user asks it to stop at the rest.
  const [tabAll, setTabAll] = useState(false);
  const startRow = useState(() => firstEmptyValue(d))[0];
  const formRef = useRef<HTMLFormElement>(null);
  const noteId = useId();
  const keysId = useId();
  const reasonId = useId();
  const dirty = hasEdits(d, edits);
  const leave = useLeaveGuard(dirty);
  const status = d.order.status;
  const amending = status === 'completed';
  const closed = status === 'cancelled';

  const edit = (change: (e: SheetEdits) => SheetEdits) => {
    setEdits(change);
    setProblem(null);
    setSaved(null);
  };
  const setValue = (row: ResultRow, value: string) => edit((e) => ({ ...e, values: { ...e.values, [row.id]: value } }));
  const setTest = (t: SheetTest, change: Partial<TestEdit>) =>
    edit((e) => ({ ...e, tests: { ...e.tests, [t.id]: { ...testEditOf(t, e), ...change } } }));
  const setOverride = (r: ResultRow, change: Partial<OverrideEdit>) =>
    edit((e) => ({ ...e, overrides: { ...e.overrides, [r.id]: { ...overrideEditOf(r, e), ...change } } }));

  const run = async (submit: boolean) => {
    if (busy) return;
    let input;
    try {
      input = saveInput(d, edits, submit, reason);
    } catch (err) {
      setProblem((err as Error).message);
      return;
    }
    setBusy(submit ? 'submit' : 'save');
    setProblem(null);
    setSaved(null);
    try {
      const answer = await call('save_results', { input });
      keep(answer);
      setEdits(NO_EDITS);
      setReason('');
      void queryClient.invalidateQueries({ queryKey: BOARD_KEY });
      void queryClient.invalidateQueries({ queryKey: PENDING_KEY });
      const after = answer.order.status;
      setSaved(submit ? (after === 'completed' ? 'Submitted — the report is ready.' : 'Submitted for verification.') : 'Saved.');
    } catch (err) {
      const e = toApiError(err);
      setProblem(e.message);
      const named = rowNamedBy(e.message, d.tests, new Set(Object.keys(edits.values)));
      if (named) formRef.current?.querySelector<HTMLElement>(`[data-row="${named}"]`)?.focus();
      if (e.code === 'conflict') {
        // Someone changed the order: read it again; the edits stay on top.
        try {
          keep(await call('order_detail', { id: d.order.id }));
        } catch (again) {
          setProblem(toApiError(again).message);
        }
      }
    } finally {
      setBusy(null);
    }
  };

  const focusIn = (selector: string) =>
    requestAnimationFrame(() => formRef.current?.querySelector<HTMLElement>(selector)?.focus());

  // Enter walks to the next value; Ctrl+S saves, Ctrl+Enter submits. Alt+O
  // on a value opens its unit and range override and goes into it; Alt+O or
  // Escape there comes back to the value (Alt+O also closes it).
  const onKeyDown = (e: KeyboardEvent<HTMLFormElement>) => {
    const target = e.target as HTMLElement;
    if (e.altKey && !e.ctrlKey && !e.metaKey && (e.key === 'o' || e.key === 'O')) {
      const overrideOf = target.dataset.overrideOf;
      const row = overrideOf ?? target.dataset.row;
      if (!row) return;
      e.preventDefault();
      if (overrideOf) {
        setOpenOverrides((o) => ({ ...o, [row]: false }));
        focusIn(`[data-row="${row}"]`);
      } else {
        setOpenOverrides((o) => ({ ...o, [row]: true }));
        focusIn(`[data-override-of="${row}"]`);
      }
    } else if (e.key === 'Escape' && target.dataset.overrideOf) {
      e.preventDefault();
      focusIn(`[data-row="${target.dataset.overrideOf}"]`);
    } else if (e.ctrlKey && (e.key === 's' || e.key === 'S')) {
      e.preventDefault();
      void run(false);
    } else if (e.ctrlKey && e.key === 'Enter') {
      e.preventDefault();
      void run(true);
    } else if (e.key === 'Enter' && target.dataset.value !== undefined) {
      e.preventDefault();
      const boxes = Array.from(formRef.current?.querySelectorAll<HTMLElement>('[data-value]:not([disabled])') ?? []);
      const next = boxes[boxes.indexOf(target) + 1];
      next?.focus();
    }
  };

  return (
    <section className="result-sheet" aria-label={`Results of order ${d.order.order_no}`}>
      <div className="screen-heading">
        <h1>
          Results · Order {d.order.order_no}
        </h1>
        <button type="button" className="link" onClick={() => navigate({ to: `/orders/${d.order.id}` })}>
          Back to the order
        </button>
      </div>
      <p className="order-patient">
        <strong>{d.patient.name}</strong> · {d.patient.patient_no} · {d.patient.sex}
        {amending ? <span className="mark">Released report — changes make a new version</span> : null}
      </p>
      {closed ? <p className="form-error">Order is cancelled</p> : null}
      <div className="sheet-keys">
        <p className="hint" id={keysId}>
          {KEYS_HINT}
        </p>
        <label className="tick">
          <input type="checkbox" checked={tabAll} onChange={(e) => setTabAll(e.target.checked)} />
          <span>Tab also stops at Skip, comments and overrides</span>
        </label>
      </div>
      <form
        ref={formRef}
        onKeyDown={onKeyDown}
        onSubmit={(e) => {
          e.preventDefault();
          void run(false);
        }}
      >
        {d.tests.map((t) => (
          <TestBlock
            key={t.id}
            t={t}
            edits={edits}
            disabled={closed}
            tabAll={tabAll}
            startRow={startRow}
            keysId={keysId}
            openOverrides={openOverrides}
            toggleOverride={(id) => setOpenOverrides((o) => ({ ...o, [id]: !o[id] }))}
            setValue={setValue}
            setTest={setTest}
            setOverride={setOverride}
            problemRow={problemRow}
            problem={problem}
          />
        ))}
        <div className="field width-full">
          <label htmlFor={noteId}>Technician note</label>
          <textarea
            id={noteId}
            rows={2}
            value={edits.note ?? d.order.technician_note}
            disabled={closed}
            onChange={(e) => edit((x) => ({ ...x, note: e.target.value }))}
          />
        </div>
        {amending ? (
          <div className="field width-full">
            <label htmlFor={reasonId}>Reason for the change</label>
            <input id={reasonId} value={reason} onChange={(e) => setReason(e.target.value)} />
            <p className="field-hint">At least 5 characters; it is printed on the new report version.</p>
          </div>
        ) : null}
        <div className="action-bar">
          <span role="status" className={problem ? 'form-error' : 'hint'}>
            {problem ?? saved ?? (dirty ? 'Unsaved changes' : '')}
          </span>
          <button type="submit" className="secondary" disabled={closed || busy !== null} aria-keyshortcuts="Control+S">
            {busy === 'save' ? 'Saving…' : 'Save'}
          </button>
          {!amending ? (
            <button type="button" disabled={closed || busy !== null} onClick={() => void run(true)} aria-keyshortcuts="Control+Enter">
              {busy === 'submit' ? 'Submitting…' : 'Submit'}
            </button>
          ) : null}
        </div>
      </form>
      {leave.prompt}
    </section>
  );
}

interface TestBlockProps {
  t: SheetTest;
  edits: SheetEdits;
  disabled: boolean;
  tabAll: boolean;
  startRow: string | null;
  keysId: string;
  openOverrides: Record<string, boolean>;
  toggleOverride: (rowId: string) => void;
  setValue: (row: ResultRow, value: string) => void;
  setTest: (t: SheetTest, change: Partial<TestEdit>) => void;
  setOverride: (r: ResultRow, change: Partial<OverrideEdit>) => void;
  problemRow: string | null;
  problem: string | null;
}

function TestBlock({
  t,
  edits,
  disabled,
  tabAll,
  startRow,
  keysId,
  openOverrides,
  toggleOverride,
  setValue,
  setTest,
  setOverride,
  problemRow,
  problem,
}: TestBlockProps) {
  const te = testEditOf(t, edits);
  const id = useId();
  const quiet = tabAll ? undefined : -1;
  return (
    <section className="panel result-test" aria-label={t.test_name}>
      <div className="result-test-head">
        <h2>{t.test_name}</h2>
        {t.outsourced_to ? <span className="mark">Outsourced to {t.outsourced_to}</span> : null}
        <label className="tick">
          <input
            type="checkbox"
            checked={te.skipped}
            disabled={disabled}
            tabIndex={quiet}
            onChange={(e) => setTest(t, { skipped: e.target.checked })}
          />
          <span>Skip</span>
        </label>
        {te.skipped ? (
          <input
            className="skip-reason"
            aria-label={`Why ${t.test_name} is skipped`}
            placeholder="Why skipped"
            value={te.skip_reason}
            disabled={disabled}
            onChange={(e) => setTest(t, { skip_reason: e.target.value })}
          />
        ) : null}
      </div>
      {!te.skipped ? (
        <table className="data-table result-rows">
          <ColumnHeads labels={['Parameter', 'Value', 'Unit', 'Reference', 'Flag', 'Source', { ariaLabel: 'Override' }]} />
          <tbody>
            {t.results.map((r) => (
              <RowLines
                key={r.id}
                r={r}
                edits={edits}
                disabled={disabled}
                tabAll={tabAll}
                start={r.id === startRow}
                keysId={keysId}
                open={!!openOverrides[r.id]}
                toggle={() => toggleOverride(r.id)}
                setValue={setValue}
                setOverride={setOverride}
                problem={problemRow === r.id ? problem : null}
              />
            ))}
          </tbody>
        </table>
      ) : null}
      <div className="field width-full">
        <label htmlFor={id}>Comment on {t.test_name}</label>
        <input id={id} value={te.comment} disabled={disabled} tabIndex={quiet} onChange={(e) => setTest(t, { comment: e.target.value })} />
      </div>
    </section>
  );
}

function RowLines({
  r,
  edits,
  disabled,
  tabAll,
  start,
  keysId,
  open,
  toggle,
  setValue,
  setOverride,
  problem,
}: {
  r: ResultRow;
  edits: SheetEdits;
  disabled: boolean;
  tabAll: boolean;
  start: boolean;
  keysId: string;
  open: boolean;
  toggle: () => void;
  setValue: (row: ResultRow, value: string) => void;
  setOverride: (r: ResultRow, change: Partial<OverrideEdit>) => void;
  problem: string | null;
}) {
  const problemId = useId();
  const invalid = problem ? { 'aria-invalid': true as const, 'aria-describedby': problemId } : {};
  const value = edits.values[r.id] ?? r.value;
  const calc = isCalculated(r);
  const o = overrideEditOf(r, edits);
  const kind = r.result_kind;
  const letter = FLAG_LETTER[r.flag] ?? '';
  const valueMarks = { 'data-value': '', 'data-row': r.id, 'aria-keyshortcuts': 'Alt+O', ...(start ? { 'data-start-focus': '' } : {}) };
  return (
    <>
      <tr className={edits.values[r.id] !== undefined && edits.values[r.id] !== r.value ? 'edited' : undefined}>
        <th scope="row">{r.name}</th>
        <td>
          {calc ? (
            <output aria-label={r.name} className="calc-value" data-row={r.id} tabIndex={-1} {...invalid}>
              {r.value}
            </output>
          ) : kind.kind === 'choice' ? (
            <select aria-label={r.name} {...valueMarks} {...invalid} value={value} disabled={disabled} onChange={(e) => setValue(r, e.target.value)}>
              <option value="" />
              {kind.options.map((opt) => (
                <option key={opt} value={opt}>
                  {opt}
                </option>
              ))}
              {value !== '' && !kind.options.includes(value) ? <option value={value}>{value}</option> : null}
            </select>
          ) : (
            <input
              aria-label={r.name}
              {...valueMarks}
              {...invalid}
              inputMode={kind.kind === 'numeric' ? 'decimal' : undefined}
              value={value}
              disabled={disabled}
              onChange={(e) => setValue(r, e.target.value)}
            />
          )}
        </td>
        <td>{r.unit}</td>
        <td className="range">{r.range_text}</td>
        <td>
          {letter ? (
            <span className={`flag flag-${r.flag}`} title={r.flag.replace('_', ' ')}>
              {letter}
            </span>
          ) : null}
          {r.delta_alert ? (
            <span className="delta-mark" title="Changed sharply since the patient's last result">
              Δ
            </span>
          ) : null}
        </td>
        <td className="hint">{r.source}</td>
        <td>
          <button
            type="button"
            className="link"
            aria-expanded={open}
            onClick={toggle}
            tabIndex={tabAll ? undefined : -1}
            aria-label={`Override unit or range of ${r.name}`}
            aria-describedby={keysId}
          >
            {r.unit_overridden || r.ref_override ? 'Overridden' : 'Override'}
          </button>
        </td>
      </tr>
      {problem ? (
        <tr className="row-problem">
          <td colSpan={7}>
            <span id={problemId} role="alert" className="form-error">
              {problem}
            </span>
          </td>
        </tr>
      ) : null}
      {open ? (
        <tr className="override-line">
          <td colSpan={7}>
            <label>
              Unit{' '}
              <input
                data-override-of={r.id}
                value={o.unit}
                disabled={disabled}
                placeholder={r.unit}
                onChange={(e) => setOverride(r, { unit: e.target.value })}
              />
            </label>
            <label>
              Low{' '}
              <input data-override-of={r.id} className="num" value={o.low} disabled={disabled} onChange={(e) => setOverride(r, { low: e.target.value })} />
            </label>
            <label>
              High{' '}
              <input data-override-of={r.id} className="num" value={o.high} disabled={disabled} onChange={(e) => setOverride(r, { high: e.target.value })} />
            </label>
            <label>
              Range text{' '}
              <input data-override-of={r.id} value={o.text} disabled={disabled} onChange={(e) => setOverride(r, { text: e.target.value })} />
            </label>
          </td>
        </tr>
      ) : null}
    </>
  );
}
