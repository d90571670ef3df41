// Feeds a typical transmission of the analyzer's protocol, for the sample
// number typed, through its own decoder into the analyzer queue.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { DialogButtons } from '../../components/DialogButtons';
import type { AnalyzerRow, SessionArgs } from '../../generated/api';

export function SimulateDialog({ analyzer, onDone }: { analyzer: AnalyzerRow; onDone: () => void }) {
  const call = useCaller();
  const client = useQueryClient();
  const [sampleNo, setSampleNo] = useState('');
  const simulate = useMutation({
    mutationFn: () => call('simulate_analyzer', {
        id: analyzer.id,
        sample_no: sampleNo,
      } satisfies SessionArgs<'simulate_analyzer'>),
    onSuccess: () => client.invalidateQueries({ queryKey: ['analyzers', 'queue'] }),
  });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    simulate.mutate();
  };
  return (
    <form className="form" onSubmit={submit} aria-label="Simulate a result" noValidate>
      <p className="hint">
        {analyzer.name}: a typical result message is stored in the analyzer queue as if the analyzer had sent it. Nothing is
        sent to the analyzer.
      </p>
      <Field label="Sample number" value={sampleNo} onChange={(v) => { setSampleNo(v); simulate.reset(); }} width="medium" />
      {simulate.isSuccess ? (
        <p role="status" className="saved-note">
          {simulate.data === 1 ? '1 result is waiting in the analyzer queue.' : `${simulate.data} results are waiting in the analyzer queue.`}
        </p>
      ) : null}
      <FormError message={simulate.error ? toApiError(simulate.error).message : null} />
      <DialogButtons closeLabel="Close" onClose={onDone} submitLabel="Simulate" busyLabel="Simulating…" busy={simulate.isPending} />
    </form>
  );
}
