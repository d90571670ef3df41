// Settings → "Connected analyzers": every analyzer with its link's state,
// polled every 3 seconds ("Listening", or "Connected" with the peer, the
// results received and the last warning), Start and Stop, the analyzer form,
// and "Simulate a result (training)".
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { Dialog } from '../../components/Dialog';
import { FormError } from '../../components/Field';
import { AnalyzerForm } from './AnalyzerForm';
import type { AnalyzerRow, LinkStatus } from '../../generated/api';
import { linkStateText, STATUS_KEY, useAnalyzers, useLinkStatus } from './analyzers';
import { SimulateDialog } from './SimulateDialog';
import { ColumnHeads } from '../../components/ColumnHeads';
import './analyzers.css';

export function AnalyzersSection() {
  const analyzers = useAnalyzers();
  const status = useLinkStatus();
  const [editing, setEditing] = useState<AnalyzerRow | 'new' | null>(null);
  const [simulating, setSimulating] = useState<AnalyzerRow | null>(null);
  const statusOf = (id: string) => status.data?.find((s) => s.id === id) ?? null;

  return (
    <section className="panel analyzers-section" aria-label="Connected analyzers">
      <div className="screen-heading">
        <h2>Connected analyzers</h2>
        <button type="button" onClick={() => setEditing('new')}>
          Add analyzer
        </button>
      </div>
      {analyzers.error ? <FormError message={toApiError(analyzers.error).message} /> : null}
      {analyzers.isPending ? <p className="hint">Loading analyzers…</p> : null}
      {analyzers.data && analyzers.data.length === 0 ? <p className="hint">No analyzers yet.</p> : null}
      {analyzers.data && analyzers.data.length > 0 ? (
        <table className="data-table analyzers-table">
          <ColumnHeads labels={['Analyzer', 'Link', 'Received', 'Actions']} />
          <tbody>
            {analyzers.data.map((a) => (
              <AnalyzerLine
                key={a.id}
                analyzer={a}
                status={statusOf(a.id)}
                onEdit={() => setEditing(a)}
                onSimulate={() => setSimulating(a)}
              />
            ))}
          </tbody>
        </table>
      ) : null}
      <Dialog open={editing !== null} onClose={() => setEditing(null)} title={editing === 'new' ? 'New analyzer' : 'Analyzer'} wide>
        {editing !== null ? <AnalyzerForm analyzer={editing === 'new' ? null : editing} onDone={() => setEditing(null)} /> : null}
      </Dialog>
      <Dialog open={simulating !== null} onClose={() => setSimulating(null)} title="Simulate a result (training)">
        {simulating ? <SimulateDialog analyzer={simulating} onDone={() => setSimulating(null)} /> : null}
      </Dialog>
    </section>
  );
}

interface LineProps {
  analyzer: AnalyzerRow;
  status: LinkStatus | null;
  onEdit: () => void;
  onSimulate: () => void;
}

function AnalyzerLine({ analyzer, status, onEdit, onSimulate }: LineProps) {
  const call = useCaller();
  const client = useQueryClient();
  const [problem, setProblem] = useState<string | null>(null);
  const running = status !== null;
  const toggle = useMutation({
    mutationFn: () => call(running ? 'stop_analyzer' : 'start_analyzer', { id: analyzer.id }),
    onMutate: () => setProblem(null),
    onSuccess: () => client.invalidateQueries({ queryKey: STATUS_KEY }),
    onError: (e) => setProblem(toApiError(e).message),
  });
  return (
    <tr className={analyzer.active ? undefined : 'inactive'}>
      <td>
        <button type="button" className="link" onClick={onEdit}>
          {analyzer.name}
        </button>
        {analyzer.active ? null : <span className="badge quiet">Inactive</span>}
      </td>
      <td>
        <span className={running ? 'link-state on' : 'link-state'}>{status ? linkStateText(status) : 'Stopped'}</span>
        {status?.last_warning ? <p className="link-warning">{status.last_warning}</p> : null}
        <FormError message={problem} />
      </td>
      <td>{status ? status.received : '—'}</td>
      <td className="analyzer-actions">
        <button type="button" onClick={() => toggle.mutate()} disabled={toggle.isPending}>
          {toggle.isPending ? (running ? 'Stopping…' : 'Starting…') : running ? 'Stop' : 'Start'}
        </button>
        <button type="button" className="secondary" onClick={onSimulate}>
          Simulate a result (training)
        </button>
      </td>
    </tr>
  );
}
