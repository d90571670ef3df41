// The test editor of Lab settings: the test's own fields, then its
// parameters with their result kind, formula (checked as the user types) and
// reference ranges, saved together with save_test.
import { useMutation } from '@tanstack/react-query';
import { useId, useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { useLeaveGuard } from '../../app/unsaved';
import { ColumnHeads } from '../../components/ColumnHeads';
import { Field, FormError } from '../../components/Field';
import { useSingleFlight } from '../../components/singleFlight';
import { useFormProblems, type MessageFields } from '../../components/formProblems';
import { FormulaField } from './FormulaField';
import { useRefreshCatalog } from './catalogQueries';
import {
  addParameter,
  addRange,
  buildTestSave,
  moveParameter,
  optionsFromText,
  removeParameter,
  removeRange,
  setOptions,
  siblingNames,
  toggleNormal,
  updateParameter,
  updateRange,
  type KindName,
  type ParameterDraft,
  type TestDraft,
} from './testDraft';
import type { SessionArgs, TestSave } from '../../generated/api';

const KIND_LABELS: [KindName, string][] = [
  ['numeric', 'Number'],
  ['text', 'Text'],
  ['choice', 'Choice'],
];

const SEX_LABELS: [string, string][] = [
  ['', 'Any'],
  ['male', 'Male'],
  ['female', 'Female'],
  ['other', 'Other'],
];

// The test's own boxes, by their labels, and the sentences of the back end's
// check that are about one of them. Problems of a parameter or a range name
// it in their sentence and show in the bar.
type TestField = 'Test name' | 'Code' | 'Section' | 'Price (₹)' | 'GST %' | 'TAT (min)' | 'Sort order';
const TEST_MESSAGE_FIELDS: MessageFields<TestField> = [
  ['Test name is required (max 120 characters)', 'Test name'],
  ['code must start with a letter and use A-Z, 0-9, _ (max 16)', 'Code'],
  ['This code or number is already in use', 'Code'],
  ['Section/sample max 60 characters, method max 80', 'Section'],
  ['GST, TAT or price out of range', 'Price (₹)'],
  [/^Price: /, 'Price (₹)'],
  [/^GST %: /, 'GST %'],
  [/^TAT \(min\): /, 'TAT (min)'],
  [/^Sort order: /, 'Sort order'],
];

interface Props {
  initial: TestDraft;
  onClose: (saved: string | null) => void;
}

export function TestEditor({ initial, onClose }: Props) {
  const call = useCaller();
  const refresh = useRefreshCatalog();
  const [draft, setDraft] = useState(initial);
  const form = useFormProblems<TestField>(TEST_MESSAGE_FIELDS);
  const flight = useSingleFlight();
  const save = useMutation({
    mutationFn: (input: TestSave) =>
      call('save_test', { input } satisfies SessionArgs<'save_test'>),
    onSuccess: async () => {
      await refresh();
      onClose(draft.name.trim());
    },
    onError: form.fail,
  });
  const set = (change: Partial<TestDraft>) => {
    setDraft((d) => ({ ...d, ...change }));
    form.edited();
  };
  // The test's own boxes: marked with their problem, cleared on an edit.
  const own = (label: TestField, key: keyof TestDraft) => ({
    label,
    value: draft[key] as string,
    problem: form.problems[label],
    onChange: (value: string) => {
      set({ [key]: value });
      form.edited(label);
    },
  });
  const siblings = siblingNames(draft);
  const dirty = JSON.stringify(draft) !== JSON.stringify(initial);
  const leave = useLeaveGuard(dirty && !save.isSuccess);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    form.clear();
    const built = buildTestSave(draft);
    if (!built.ok) {
      form.fail({ code: 'validation', message: built.problem.message });
      return;
    }
    void flight.run(() => save.mutateAsync(built.save).catch(() => undefined));
  };

  return (
    <form className="catalog-editor" ref={form.root} onSubmit={submit} aria-label={draft.id ? 'Edit test' : 'New test'}>
      <h2>{draft.id ? 'Edit test' : 'New test'}</h2>
      <div className="editor-grid">
        <Field {...own('Test name', 'name')} />
        <Field {...own('Code', 'code')} hint="Blank: made from the name" />
        <Field {...own('Section', 'category')} hint="For example Haematology" />
        <Field label="Sample" value={draft.sampleType} onChange={(sampleType) => set({ sampleType })} />
        <Field label="Method" value={draft.method} onChange={(method) => set({ method })} />
        <Field {...own('Price (₹)', 'price')} inputMode="decimal" />
        <Field {...own('GST %', 'gst')} inputMode="decimal" />
        <Field {...own('TAT (min)', 'tat')} inputMode="numeric" />
        <Field {...own('Sort order', 'sortOrder')} inputMode="numeric" />
        <label className="tick">
          <input type="checkbox" checked={draft.active} onChange={(e) => set({ active: e.target.checked })} />
          Active (can be ordered)
        </label>
      </div>

      <h3>Parameters</h3>
      {draft.parameters.map((p, i) => (
        <ParameterEditor
          key={p.key}
          index={i}
          count={draft.parameters.length}
          parameter={p}
          siblings={siblings}
          onDraft={(step) => {
            setDraft((d) => step(d));
            form.edited();
          }}
        />
      ))}
      <button type="button" className="secondary" onClick={() => setDraft(addParameter)}>
        Add parameter
      </button>

      <div className="action-bar">
        <FormError message={form.general} />
        {dirty ? <span className="hint">Unsaved changes</span> : null}
        <button type="button" className="secondary" onClick={() => leave.confirmThen(() => onClose(null))}>
          Cancel
        </button>
        <button type="submit" disabled={flight.busy}>
          {flight.busy ? 'Saving…' : 'Save test'}
        </button>
      </div>
      {leave.prompt}
    </form>
  );
}

interface ParameterProps {
  index: number;
  count: number;
  parameter: ParameterDraft;
  siblings: string[];
  onDraft: (step: (d: TestDraft) => TestDraft) => void;
}

function ParameterEditor({ index, count, parameter: p, siblings, onDraft }: ParameterProps) {
  const kindId = useId();
  const optionsId = useId();
  const legend = `Parameter ${index + 1}`;
  const update = (change: Partial<ParameterDraft>) => onDraft((d) => updateParameter(d, index, change));
  return (
    <fieldset className="parameter">
      <legend>{legend}</legend>
      <div className="parameter-actions">
        <button type="button" className="secondary" disabled={index === 0} onClick={() => onDraft((d) => moveParameter(d, index, -1))}>
          Move up
        </button>
        <button
          type="button"
          className="secondary"
          disabled={index === count - 1}
          onClick={() => onDraft((d) => moveParameter(d, index, 1))}
        >
          Move down
        </button>
        <button type="button" className="secondary" disabled={count === 1} onClick={() => onDraft((d) => removeParameter(d, index))}>
          Remove parameter
        </button>
      </div>
      <div className="editor-grid">
        <Field label="Name" value={p.name} onChange={(name) => update({ name })} />
        <Field label="Parameter code" value={p.code} onChange={(code) => update({ code })} hint="Analyzer and QC mapping; optional" />
        <Field label="Unit" value={p.unit} onChange={(unit) => update({ unit })} />
        <div className="field">
          <label htmlFor={kindId}>Result</label>
          <select id={kindId} value={p.kind} onChange={(e) => update({ kind: e.target.value as KindName })}>
            {KIND_LABELS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </div>
        {p.kind === 'numeric' ? (
          <Field label="Decimals" value={p.decimals} onChange={(decimals) => update({ decimals })} inputMode="numeric" />
        ) : null}
        <Field label="Normal value" value={p.normalText} onChange={(normalText) => update({ normalText })} hint="Printed instead of the range" />
        <Field label="Remarks" value={p.remarks} onChange={(remarks) => update({ remarks })} />
        <Field label="Delta check %" value={p.deltaPct} onChange={(deltaPct) => update({ deltaPct })} hint="Blank: no delta check" />
      </div>

      {p.kind === 'choice' ? (
        <div className="choice-options">
          <div className="field">
            <label htmlFor={optionsId}>Options, one per line</label>
            <textarea
              id={optionsId}
              rows={Math.max(3, p.options.length + 1)}
              value={p.options.join('\n')}
              onChange={(e) => onDraft((d) => setOptions(d, index, optionsFromText(e.target.value)))}
            />
          </div>
          <div className="normal-options" role="group" aria-label="Normal options">
            <span>Normal</span>
            {p.options
              .filter((o) => o.trim() !== '')
              .map((o) => (
                <label key={o} className="tick">
                  <input type="checkbox" checked={p.normal.includes(o)} onChange={() => onDraft((d) => toggleNormal(d, index, o))} />
                  {o}
                </label>
              ))}
          </div>
        </div>
      ) : null}

      {p.kind === 'numeric' ? (
        <>
          <FormulaField value={p.formula} onChange={(formula) => update({ formula })} ownName={p.name.trim()} siblings={siblings} />
          <RangesEditor index={index} parameter={p} onDraft={onDraft} />
        </>
      ) : null}
    </fieldset>
  );
}

function RangesEditor({ index, parameter: p, onDraft }: Omit<ParameterProps, 'count' | 'siblings'>) {
  return (
    <div className="ranges">
      <table className="catalog-table compact">
        <caption>Reference ranges</caption>
        <colgroup>
          <col className="col-sex" />
          <col span={6} />
          <col className="col-shown" />
          <col className="col-remove" />
        </colgroup>
        <ColumnHeads
          labels={['Sex', 'Age from (days)', 'Age to (days)', 'Low', 'High', 'Critical low', 'Critical high', 'Shown as', { hidden: 'Remove' }]}
        />
        <tbody>
          {p.ranges.map((r, ri) => {
            const name = `Range ${ri + 1}`;
            const edit = (change: Parameters<typeof updateRange>[3]) => onDraft((d) => updateRange(d, index, ri, change));
            const cell = (label: string, value: string, onChange: (v: string) => void, mode: 'decimal' | 'numeric' | 'text') => (
              <td>
                <input aria-label={`${name} ${label}`} value={value} inputMode={mode} onChange={(e) => onChange(e.target.value)} />
              </td>
            );
            return (
              <tr key={r.key}>
                <td>
                  <select aria-label={`${name} sex`} value={r.sex} onChange={(e) => edit({ sex: e.target.value as typeof r.sex })}>
                    {SEX_LABELS.map(([value, label]) => (
                      <option key={value} value={value}>
                        {label}
                      </option>
                    ))}
                  </select>
                </td>
                {cell('age from', r.ageFrom, (ageFrom) => edit({ ageFrom }), 'numeric')}
                {cell('age to', r.ageTo, (ageTo) => edit({ ageTo }), 'numeric')}
                {cell('low', r.low, (low) => edit({ low }), 'decimal')}
                {cell('high', r.high, (high) => edit({ high }), 'decimal')}
                {cell('critical low', r.criticalLow, (criticalLow) => edit({ criticalLow }), 'decimal')}
                {cell('critical high', r.criticalHigh, (criticalHigh) => edit({ criticalHigh }), 'decimal')}
                {cell('shown as', r.displayText, (displayText) => edit({ displayText }), 'text')}
                <td>
                  <button
                    type="button"
                    className="secondary"
                    aria-label={`Remove ${name.toLowerCase()}`}
                    onClick={() => onDraft((d) => removeRange(d, index, ri))}
                  >
                    Remove
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p className="field-hint">Age to is the first age the range no longer covers; 6570 days are 18 years. Blank: no upper age.</p>
      <button type="button" className="secondary" onClick={() => onDraft((d) => addRange(d, index))}>
        Add range
      </button>
    </div>
  );
}
