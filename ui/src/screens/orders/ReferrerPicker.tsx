// "Referred by": the lab's active doctors, "Self / walk-in" for none, and a
// doctor added on the spot.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { FormError } from '../../components/Field';
import { useSingleFlight } from '../../components/singleFlight';
import { REFERRERS_KEY, useReferrers } from './patients';

export function ReferrerPicker({ value, onChange }: { value: string | null; onChange: (id: string | null) => void }) {
  const call = useCaller();
  const queryClient = useQueryClient();
  const referrers = useReferrers();
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const id = useId();
  const flight = useSingleFlight();

  const add = () =>
    flight.run(async () => {
      setProblem(null);
      try {
        const saved = await call('save_referrer', { id: null, name, phone: '', active: true });
        await queryClient.invalidateQueries({ queryKey: REFERRERS_KEY });
        onChange(saved);
        setAdding(false);
        setName('');
      } catch (err) {
        setProblem(toApiError(err).message);
      }
    });

  return (
    <div className="referrer-picker">
      <div className="field width-medium">
        <label htmlFor={id}>Referred by</label>
        <select id={id} value={value ?? ''} onChange={(e) => onChange(e.target.value || null)}>
          <option value="">Self / walk-in</option>
          {(referrers.data ?? [])
            .filter((r) => r.active || r.id === value)
            .map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
        </select>
      </div>
      {adding ? (
        <div className="inline-add">
          <div className="field width-medium">
            <label htmlFor={`${id}-new`}>Doctor's name</label>
            <input
              id={`${id}-new`}
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void add();
                }
              }}
            />
          </div>
          <button type="button" disabled={flight.busy} onClick={() => void add()}>
            {flight.busy ? 'Adding…' : 'Add'}
          </button>
          <button type="button" className="secondary" onClick={() => setAdding(false)}>
            Cancel
          </button>
        </div>
      ) : (
        <button type="button" className="secondary" onClick={() => setAdding(true)}>
          Add doctor
        </button>
      )}
      <FormError message={problem} />
    </div>
  );
}
