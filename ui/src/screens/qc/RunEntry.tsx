// Recording a run of the chosen material: the value and a comment, Enter
// records. The answer stays until the next run; the value box is cleared and
// takes the focus again for the next level.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useId, useRef, useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { useSingleFlight } from '../../components/singleFlight';
import { parseNumber } from '../catalog/numbers';
import type { QcMaterial, QcRunOutcome, SessionArgs } from '../../generated/api';
import { chartKey, outcomeText } from './qc';

export const ENTER_A_NUMBER = 'Enter a number';

export function RunEntry({ material }: { material: QcMaterial }) {
  const call = useCaller();
  const client = useQueryClient();
  const valueId = useId();
  const valueBox = useRef<HTMLInputElement>(null);
  const [value, setValue] = useState('');
  const [comment, setComment] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [answer, setAnswer] = useState<QcRunOutcome | null>(null);
  const flight = useSingleFlight();

  const record = useMutation({
    mutationFn: (v: number) =>
      call('add_qc_run', {
        material_id: material.id,
        value: v,
        comment,
      } satisfies SessionArgs<'add_qc_run'>),
    onSuccess: (outcome) => {
      setAnswer(outcome);
      setValue('');
      setComment('');
      valueBox.current?.focus();
      // Not awaited: the run is recorded once answered, and the next value's
      // Enter must not be dropped while the chart reloads.
      void client.invalidateQueries({ queryKey: chartKey(material.id) });
    },
    onError: (e) => setProblem(toApiError(e).message),
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const v = parseNumber(value);
    if (v === null) {
      setProblem(ENTER_A_NUMBER);
      valueBox.current?.focus();
      return;
    }
    setProblem(null);
    void flight.run(() => record.mutateAsync(v).catch(() => undefined));
  };
  const tone = answer ? (answer.rejected ? 'rejected' : answer.violations.length > 0 ? 'warning' : 'ok') : null;

  return (
    <form className="qc-run-entry" onSubmit={submit} aria-label="Record a run" noValidate>
      <div className="field-row">
        <div className="field width-number">
          <label htmlFor={valueId}>Value</label>
          <input
            id={valueId}
            ref={valueBox}
            value={value}
            onChange={(e) => {
              setValue(e.target.value);
              setProblem(null);
            }}
            inputMode="decimal"
            autoComplete="off"
            aria-invalid={problem === ENTER_A_NUMBER ? true : undefined}
            aria-describedby={problem === ENTER_A_NUMBER ? `${valueId}-note` : undefined}
          />
          {problem === ENTER_A_NUMBER ? (
            <p id={`${valueId}-note`} className="field-problem" role="alert">
              {problem}
            </p>
          ) : null}
        </div>
        <Field label="Comment" value={comment} onChange={setComment} autoComplete="off" width="medium" />
        <button type="submit" className="qc-record" disabled={flight.busy}>
          {flight.busy ? 'Recording…' : 'Record run'}
        </button>
      </div>
      <FormError message={problem === ENTER_A_NUMBER ? null : problem} />
      {answer ? (
        <p className={`qc-outcome ${tone}`} role="status">
          {outcomeText(answer)}
        </p>
      ) : null}
    </form>
  );
}
