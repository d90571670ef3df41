// The result sheet of one order: values by test, skips and comments, unit
// and range overrides, the technician's note; Save and Submit. Only what the
// user changed travels, against the order's version of the last answer; the
// answer replaces the sheet, so calculated rows show what the program worked
// out. A Conflict reads the order again and keeps the unsaved edits on top.
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { useLeaveGuard } from '../../app/unsaved';
import { toApiError } from '../../bridge/apiError';
import { ColumnHeads } from '../../components/ColumnHeads';
import { ConfirmDialog } from '../../components/Dialog';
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
import { problemOfAnswer } from './problemRow';
import {
  NEW_RANGE_ON_SAVE,
  liveSheet,
  sheetProblems,
  textInNumericRows,
  type LiveRow,
  type SheetProblem,
  type TextResult,
} from './liveSheet';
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
  // Every problem the sheet saw before sending, or the one the program answered.
  const [problems, setProblems] = useState<SheetProblem[]>([]);
  const [focusTarget, setFocusTarget] = useState<{ problem: SheetProblem } | null>(null);
  // Numeric results holding text, named by Submit before it sends.
  const [asking, setAsking] = useState<TextResult[] | null>(null);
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
  const live = useMemo(() => liveSheet(d, edits), [d, edits]);
  const status = d.order.status;
  const amending = status === 'completed';
  const closed = status === 'cancelled';

  // The box a problem is about gets the focus once it is drawn (an
  // override's boxes open first).
  useEffect(() => {
    if (!focusTarget) return;
    const { rowId, testId, field } = focusTarget.problem;
    const selector =
      field === 'comment'
        ? `[data-comment-of="${testId}"]`
        : field && field !== 'value' && rowId
          ? `[data-override-of="${rowId}"][data-field="${field}"]`
          : rowId
            ? `[data-row="${rowId}"]`
            : null;
    if (selector) formRef.current?.querySelector<HTMLElement>(selector)?.focus();
  }, [focusTarget]);

  const focusProblem = (problem: SheetProblem) => {
    if (problem.rowId && problem.field && problem.field !== 'value' && problem.field !== 'comment') {
      setOpenOverrides((o) => ({ ...o, [problem.rowId!]: true }));
    }
    setFocusTarget({ problem });
  };
  const showProblems = (list: SheetProblem[]) => {
    setProblems(list);
    const first = list.find((p) => p.rowId || p.testId);
    if (first) focusProblem(first);
  };

  const edit = (change: (e: SheetEdits) => SheetEdits) => {
    setEdits(change);
    setProblems([]);
    setSaved(null);
  };
  const setValue = (row: ResultRow, value: string) => edit((e) => ({ ...e, values: { ...e.values, [row.id]: value } }));
  const setTest = (t: SheetTest, change: Partial<TestEdit>) =>
    edit((e) => ({ ...e, tests: { ...e.tests, [t.id]: { ...testEditOf(t, e), ...change } } }));
  const setOverride = (r: ResultRow, change: Partial<OverrideEdit>) =>
    edit((e) => ({ ...e, overrides: { ...e.overrides, [r.id]: { ...overrideEditOf(r, e), ...change } } }));

  // Sends the sheet, unless the sheet itself sees problems; a submission
  // with numeric results holding text asks first (confirmed: it was asked).
  const run = async (submit: boolean, confirmed = false) => {
    if (busy) return;
    const seen = sheetProblems(d, edits, live, submit);
    if (seen.length > 0) {
      setAsking(null);
      setSaved(null);
      showProblems(seen);
      return;
    }
    if (submit && !confirmed) {
      const texts = textInNumericRows(d, edits);
      if (texts.length > 0) {
        setAsking(texts);
        return;
      }
    }
    let input;
    try {
      input = saveInput(d, edits, submit, reason);
    } catch (err) {
      showProblems([problemOfAnswer((err as Error).message, d.tests, new Set(Object.keys(edits.values)))]);
      return;
    }
    setBusy(submit ? 'submit' : 'save');
    setProblems([]);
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
      showProblems([problemOfAnswer(e.message, d.tests, new Set(Object.keys(edits.values)))]);
      if (e.code === 'conflict') {
        // Someone changed the order: read it again; the edits stay on top.
        try {
          keep(await call('order_detail', { id: d.order.id }));
        } catch (again) {
          showProblems([{ text: toApiError(again).message, rowId: null, testId: null, field: null }]);
        }
      }
    } finally {
      setBusy(null);
      setAsking(null);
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
            live={live}
            disabled={closed}
            tabAll={tabAll}
            startRow={startRow}
            keysId={keysId}
            openOverrides={openOverrides}
            toggleOverride={(id) => setOpenOverrides((o) => ({ ...o, [id]: !o[id] }))}
            setValue={setValue}
            setTest={setTest}
            setOverride={setOverride}
            problems={problems}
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
          <SheetMessage problems={problems} focusProblem={focusProblem} />
          {problems.length === 0 ? (
            <span role="status" className="hint">
              {saved ?? (dirty ? 'Unsaved changes' : '')}
            </span>
          ) : null}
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
      <ConfirmDialog
        open={asking !== null}
        title="Submit results that are not numbers?"
        description="These numeric results are stored as typed, and get no flag:"
        confirmLabel="Submit"
        cancelLabel="Go back"
        busy={busy !== null}
        onConfirm={() => void run(true, true)}
        onCancel={() => setAsking(null)}
      >
        <ul className="text-results">
          {(asking ?? []).map((t) => (
            <li key={t.rowId}>{t.text}</li>
          ))}
        </ul>
      </ConfirmDialog>
      {leave.prompt}
    </section>
  );
}

// The message bar's problems: one as it is, several as a list whose items
// take the focus to their box.
function SheetMessage({ problems, focusProblem }: { problems: SheetProblem[]; focusProblem: (p: SheetProblem) => void }) {
  if (problems.length === 0) return null;
  if (problems.length === 1) {
    return (
      <p role="alert" className="form-error">
        {problems[0].text}
      </p>
    );
  }
  return (
    <div role="alert" className="form-error sheet-problems">
      <p>{problems.length} problems — nothing was sent:</p>
      <ul>
        {problems.map((p, i) => (
          <li key={i}>
            {p.rowId || p.testId ? (
              <button type="button" className="link" onClick={() => focusProblem(p)}>
                {p.text}
              </button>
            ) : (
              p.text
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}

interface TestBlockProps {
  t: SheetTest;
  edits: SheetEdits;
  live: Map<string, LiveRow>;
  disabled: boolean;
  tabAll: boolean;
  startRow: string | null;
  keysId: string;
  openOverrides: Record<string, boolean>;
  toggleOverride: (rowId: string) => void;
  setValue: (row: ResultRow, value: string) => void;
  setTest: (t: SheetTest, change: Partial<TestEdit>) => void;
  setOverride: (r: ResultRow, change: Partial<OverrideEdit>) => void;
  problems: SheetProblem[];
}

function TestBlock({
  t,
  edits,
  live,
  disabled,
  tabAll,
  startRow,
  keysId,
  openOverrides,
  toggleOverride,
  setValue,
  setTest,
  setOverride,
  problems,
}: TestBlockProps) {
  const te = testEditOf(t, edits);
  const id = useId();
  const commentProblemId = useId();
  const quiet = tabAll ? undefined : -1;
  const commentProblem = problems.find((p) => p.field === 'comment' && p.testId === t.id);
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
                live={live.get(r.id)!}
                edits={edits}
                disabled={disabled}
                tabAll={tabAll}
                start={r.id === startRow}
                keysId={keysId}
                open={!!openOverrides[r.id]}
                toggle={() => toggleOverride(r.id)}
                setValue={setValue}
                setOverride={setOverride}
                problems={problems.filter((p) => p.rowId === r.id)}
              />
            ))}
          </tbody>
        </table>
      ) : null}
      <div className="field width-full">
        <label htmlFor={id}>Comment on {t.test_name}</label>
        <input
          id={id}
          data-comment-of={t.id}
          value={te.comment}
          disabled={disabled}
          tabIndex={quiet}
          onChange={(e) => setTest(t, { comment: e.target.value })}
          {...(commentProblem ? { 'aria-invalid': true as const, 'aria-describedby': commentProblemId } : {})}
        />
        {commentProblem ? (
          <p id={commentProblemId} className="form-error">
            {commentProblem.text}
          </p>
        ) : null}
      </div>
    </section>
  );
}

// The boxes of a row's unit and range override.
const OVERRIDE_BOXES = [
  ['Unit', 'unit'],
  ['Low', 'low'],
  ['High', 'high'],
  ['Range text', 'text'],
] as const;

const FLAG_TITLE: Record<string, string> = {
  low: 'Low',
  high: 'High',
  critical_low: 'Critically low',
  critical_high: 'Critically high',
  abnormal: 'Abnormal',
};

function RowLines({
  r,
  live,
  edits,
  disabled,
  tabAll,
  start,
  keysId,
  open,
  toggle,
  setValue,
  setOverride,
  problems,
}: {
  r: ResultRow;
  live: LiveRow;
  edits: SheetEdits;
  disabled: boolean;
  tabAll: boolean;
  start: boolean;
  keysId: string;
  open: boolean;
  toggle: () => void;
  setValue: (row: ResultRow, value: string) => void;
  setOverride: (r: ResultRow, change: Partial<OverrideEdit>) => void;
  problems: SheetProblem[];
}) {
  const problemId = useId();
  const noteId = useId();
  const described = [problems.length > 0 ? problemId : null, live.note ? noteId : null].filter(Boolean).join(' ');
  const marks = (field: 'value' | 'low' | 'high' | 'text' | 'unit') => ({
    ...(problems.some((p) => p.field === field) ? { 'aria-invalid': true as const } : {}),
    ...(field === 'value' && described ? { 'aria-describedby': described } : {}),
    ...(field !== 'value' && problems.some((p) => p.field === field) ? { 'aria-describedby': problemId } : {}),
  });
  const value = edits.values[r.id] ?? r.value;
  const calc = isCalculated(r);
  const o = overrideEditOf(r, edits);
  const kind = r.result_kind;
  const letter = FLAG_LETTER[live.flag] ?? '';
  const valueMarks = { 'data-value': '', 'data-row': r.id, 'aria-keyshortcuts': 'Alt+O', ...(start ? { 'data-start-focus': '' } : {}) };
  return (
    <>
      <tr className={edits.values[r.id] !== undefined && edits.values[r.id] !== r.value ? 'edited' : undefined}>
        <th scope="row">{r.name}</th>
        <td>
          {calc ? (
            <output aria-label={r.name} className="calc-value" data-row={r.id} tabIndex={-1} {...marks('value')}>
              {live.value}
            </output>
          ) : kind.kind === 'choice' ? (
            <select aria-label={r.name} {...valueMarks} {...marks('value')} value={value} disabled={disabled} onChange={(e) => setValue(r, e.target.value)}>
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
              {...marks('value')}
              inputMode={kind.kind === 'numeric' ? 'decimal' : undefined}
              value={value}
              disabled={disabled}
              onChange={(e) => setValue(r, e.target.value)}
            />
          )}
          {live.note ? (
            <span id={noteId} className="value-note">
              {live.note}
            </span>
          ) : null}
        </td>
        <td>{r.unit}</td>
        <td className="range">{live.rangePending ? <span className="hint">{NEW_RANGE_ON_SAVE}</span> : live.rangeText}</td>
        <td>
          {letter ? (
            <span className={`flag flag-${live.flag}`} title={FLAG_TITLE[live.flag]}>
              {letter}
            </span>
          ) : null}
          {live.delta ? (
            <span className="delta-mark" title="Changed sharply since the patient's last result">
              Δ
            </span>
          ) : null}
        </td>
        <td className="hint">{live.source}</td>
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
      {problems.length > 0 ? (
        <tr className="row-problem">
          <td colSpan={7}>
            <span id={problemId} role="alert" className="form-error">
              {problems.map((p) => p.text).join(' · ')}
            </span>
          </td>
        </tr>
      ) : null}
      {open ? (
        <tr className="override-line">
          <td colSpan={7}>
            {OVERRIDE_BOXES.map(([label, field]) => (
              <label key={field}>
                {label}{' '}
                <input
                  data-override-of={r.id}
                  data-field={field}
                  {...marks(field)}
                  className={field === 'low' || field === 'high' ? 'num' : undefined}
                  value={o[field]}
                  disabled={disabled}
                  placeholder={field === 'unit' ? r.unit : undefined}
                  onChange={(e) => setOverride(r, { [field]: e.target.value })}
                />
              </label>
            ))}
          </td>
        </tr>
      ) : null}
    </>
  );
}
