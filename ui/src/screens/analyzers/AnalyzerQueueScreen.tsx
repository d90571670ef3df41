// "Analyzer queue": the instrument results waiting for staff, polled every
// 10 seconds. Rows are chosen with the mouse or the keyboard (arrows move,
// Space chooses a row, S chooses every row of that row's sample); Accept
// writes the chosen values into their orders and is offered only when every
// chosen row is pending; Reject dismisses them. Times are lab time.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { FormError } from '../../components/Field';
import type { QueueRow } from '../../generated/api';
import { useAnalyzerQueue } from './analyzers';
import { ColumnHeads, type Column } from '../../components/ColumnHeads';
import './analyzers.css';

const QUEUE_COLUMNS: Column[] = [
  { key: 'pick', label: <span className="visually-hidden">Chosen</span>, className: 'pick' },
  'Sample',
  'Test',
  'Value',
  'Flags',
  'Measured',
  'Analyzer',
  'Status',
];

export function AnalyzerQueueScreen() {
  const call = useCaller();
  const client = useQueryClient();
  const [includeUnmatched, setIncludeUnmatched] = useState(true);
  const queue = useAnalyzerQueue(includeUnmatched);
  const rows = useMemo(() => queue.data ?? [], [queue.data]);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [cursor, setCursor] = useState(0);
  const [note, setNote] = useState<string | null>(null);
  const rowRefs = useRef<(HTMLTableRowElement | null)[]>([]);

  // Rows that left the queue (handled elsewhere) leave the choice too.
  useEffect(() => {
    setChosen((c) => new Set([...c].filter((id) => rows.some((r) => r.id === id))));
    setCursor((i) => Math.min(i, Math.max(rows.length - 1, 0)));
  }, [rows]);

  const picked = rows.filter((r) => chosen.has(r.id));
  const allPending = picked.length > 0 && picked.every((r) => r.status === 'pending');

  const handle = useMutation({
    mutationFn: (command: 'accept_queued' | 'reject_queued') =>
      call(command, { ids: picked.map((r): [string, number] => [r.id, r.version]) }).then((n) => ({ command, n })),
    onMutate: () => setNote(null),
    onSuccess: ({ command, n }) => {
      setChosen(new Set());
      setNote(`${n} ${n === 1 ? 'result' : 'results'} ${command === 'accept_queued' ? 'accepted' : 'rejected'}.`);
    },
    onSettled: () => client.invalidateQueries({ queryKey: ['analyzers', 'queue'] }),
  });

  const toggle = (id: string) =>
    setChosen((c) => {
      const next = new Set(c);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const chooseSample = (sampleNo: string) =>
    setChosen((c) => new Set([...c, ...rows.filter((r) => r.sample_no === sampleNo).map((r) => r.id)]));
  const moveTo = (i: number) => {
    const next = Math.max(0, Math.min(rows.length - 1, i));
    setCursor(next);
    rowRefs.current[next]?.focus();
  };
  const onKey = (event: KeyboardEvent, i: number, row: QueueRow) => {
    if (event.key === 'ArrowDown') moveTo(i + 1);
    else if (event.key === 'ArrowUp') moveTo(i - 1);
    else if (event.key === 'Home') moveTo(0);
    else if (event.key === 'End') moveTo(rows.length - 1);
    else if (event.key === ' ') toggle(row.id);
    else if (event.key === 's' || event.key === 'S') chooseSample(row.sample_no);
    else return;
    event.preventDefault();
  };

  return (
    <section className="analyzer-queue" aria-label="Analyzer queue">
      <div className="screen-heading">
        <h1>Analyzer queue</h1>
        <label className="tick">
          <input type="checkbox" checked={includeUnmatched} onChange={(e) => setIncludeUnmatched(e.target.checked)} />
          <span>Show unmatched results</span>
        </label>
      </div>
      <p className="hint" id="queue-keys">
        Arrow keys move, Space chooses a result, S chooses every result of that sample.
      </p>
      {queue.error ? <FormError message={toApiError(queue.error).message} /> : null}
      {queue.isPending ? <p className="hint">Loading the queue…</p> : null}
      {queue.data && rows.length === 0 ? <p className="hint">No results are waiting.</p> : null}
      {rows.length > 0 ? (
        <table className="data-table queue-table" aria-describedby="queue-keys">
          <ColumnHeads labels={QUEUE_COLUMNS} />
          <tbody>
            {rows.map((r, i) => (
              <tr
                key={r.id}
                ref={(el) => {
                  rowRefs.current[i] = el;
                }}
                tabIndex={i === cursor ? 0 : -1}
                aria-selected={chosen.has(r.id)}
                className={chosen.has(r.id) ? 'chosen' : undefined}
                onKeyDown={(e) => onKey(e, i, r)}
                onFocus={() => setCursor(i)}
              >
                <td className="pick">
                  <input
                    type="checkbox"
                    tabIndex={-1}
                    aria-label={`Choose ${r.sample_no} ${r.analyzer_code}`}
                    checked={chosen.has(r.id)}
                    onChange={() => toggle(r.id)}
                  />
                </td>
                <td>{r.sample_no}</td>
                <td>
                  {r.parameter_label ?? r.analyzer_code}
                  {r.parameter_label ? <span className="code"> {r.analyzer_code}</span> : null}
                </td>
                <td>
                  {r.value} {r.unit}
                </td>
                <td>{r.instrument_flags}</td>
                <td>{r.measured_at === null ? '—' : formatLabDateTime(r.measured_at)}</td>
                <td>{r.analyzer_name}</td>
                <td>
                  <span className={`badge ${r.status === 'pending' ? '' : 'quiet'}`}>{r.status === 'pending' ? 'Pending' : 'Unmatched'}</span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      <div className="action-bar">
        <FormError message={handle.error ? toApiError(handle.error).message : null} />
        {note ? (
          <p role="status" className="saved-note">
            {note}
          </p>
        ) : null}
        <span className="hint" id="accept-why">
          {picked.length === 0 ? 'Choose results first.' : allPending ? `${picked.length} chosen.` : 'Only pending results can be accepted.'}
        </span>
        <button type="button" className="secondary" disabled={picked.length === 0 || handle.isPending} onClick={() => handle.mutate('reject_queued')} aria-describedby="accept-why">
          Reject
        </button>
        <button type="button" disabled={!allPending || handle.isPending} onClick={() => handle.mutate('accept_queued')} aria-describedby="accept-why">
          {handle.isPending ? 'Working…' : 'Accept'}
        </button>
      </div>
    </section>
  );
}
