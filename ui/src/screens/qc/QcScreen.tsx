// Quality control: the lab's control materials; choosing one shows its
// Levey-Jennings chart and, for those who may record QC, the entry of a new
// run. Adding and editing materials needs qc_write too.
import { useState } from 'react';
import { hasPermission } from '../../app/session';
import { useSession } from '../../app/SessionContext';
import { ColumnHeads } from '../../components/ColumnHeads';
import { Dialog } from '../../components/Dialog';
import { QueryError } from '../../components/Field';
import { LeveyJenningsChart } from './LeveyJenningsChart';
import { MaterialForm } from './MaterialForm';
import type { QcMaterial } from '../../generated/api';
import { targetText, useQcChart, useQcMaterials } from './qc';
import { RunEntry } from './RunEntry';
import './qc.css';

export function QcScreen() {
  const { state } = useSession();
  const mayWrite = hasPermission(state.session, 'qc_write');
  const materials = useQcMaterials();
  const [chosenId, setChosenId] = useState<string | null>(null);
  // The material being edited; 'new' for a new one.
  const [editing, setEditing] = useState<QcMaterial | 'new' | null>(null);
  const chosen = materials.data?.find((m) => m.id === chosenId) ?? null;

  return (
    <section className="qc" aria-label="Quality control">
      <div className="screen-heading">
        <h1>Quality control</h1>
        {mayWrite ? (
          <button type="button" onClick={() => setEditing('new')}>
            Add material
          </button>
        ) : null}
      </div>
      <QueryError error={materials.error} />
      {materials.isPending ? <p className="hint">Loading controls…</p> : null}
      {materials.data && materials.data.length === 0 ? <p className="hint">No control materials yet.</p> : null}
      {materials.data && materials.data.length > 0 ? (
        <table className="data-table qc-materials">
          <ColumnHeads labels={['Parameter', 'Level', 'Control', 'Target']} />
          <tbody>
            {materials.data.map((m) => (
              <tr key={m.id} className={[m.active ? '' : 'inactive', m.id === chosenId ? 'chosen' : ''].join(' ').trim() || undefined}>
                <td>
                  <button
                    type="button"
                    className="link"
                    aria-pressed={m.id === chosenId}
                    onClick={() => setChosenId(m.id)}
                  >
                    {m.label}
                  </button>
                  {m.active ? null : <span className="badge quiet">Inactive</span>}
                </td>
                <td>{m.level}</td>
                <td>{m.name}</td>
                <td>{targetText(m)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      {chosen ? <ChosenMaterial key={chosen.id} material={chosen} mayWrite={mayWrite} onEdit={() => setEditing(chosen)} /> : null}
      <Dialog
        open={editing !== null}
        onClose={() => setEditing(null)}
        title={editing === 'new' ? 'New control material' : 'Control material'}
      >
        {editing !== null ? (
          <MaterialForm
            material={editing === 'new' ? null : editing}
            onCancel={() => setEditing(null)}
            onSaved={(id) => {
              setEditing(null);
              setChosenId(id);
            }}
          />
        ) : null}
      </Dialog>
    </section>
  );
}

function ChosenMaterial({ material, mayWrite, onEdit }: { material: QcMaterial; mayWrite: boolean; onEdit: () => void }) {
  const chart = useQcChart(material.id);
  return (
    <div className="panel qc-chosen">
      <div className="screen-heading">
        <h2>
          {material.label} · {material.level}
        </h2>
        {mayWrite ? (
          <button type="button" className="secondary" onClick={onEdit}>
            Edit material
          </button>
        ) : null}
      </div>
      <p className="hint">
        {material.name} · {targetText(material)}
      </p>
      {mayWrite ? <RunEntry material={material} /> : null}
      <QueryError error={chart.error} />
      {chart.data ? <LeveyJenningsChart chart={chart.data} /> : null}
    </div>
  );
}
