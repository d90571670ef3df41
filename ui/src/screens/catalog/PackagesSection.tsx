// Lab settings › Packages: every package with its member tests, and the
// package editor.
import { useState } from 'react';
import { useSession } from '../../app/SessionContext';
import { hasPermission } from '../../app/session';
import { ColumnHeads } from '../../components/ColumnHeads';
import { QueryError } from '../../components/Field';
import { PackageEditor } from './PackageEditor';
import { EDIT, PRICE, StateAndEdit } from './catalogTable';
import { usePackages, useTests } from './catalogQueries';
import { formatMoney } from '../../format/money';
import { draftFromPackage, newPackageDraft, type PackageDraft } from './packageDraft';
import { useActionNote } from './useActionNote';
import './catalog.css';

export function PackagesSection() {
  const { state } = useSession();
  const canWrite = hasPermission(state.session, 'catalog_write');
  const packages = usePackages();
  const tests = useTests();
  const { note, say } = useActionNote();
  const [editing, setEditing] = useState<PackageDraft | null>(null);
  const nameOf = new Map((tests.data ?? []).map((t) => [t.id, t.name]));
  const noTests = !tests.data || tests.data.length === 0;

  if (editing && tests.data) {
    return (
      <PackageEditor
        initial={editing}
        tests={tests.data}
        onClose={(saved) => {
          setEditing(null);
          say(saved === null ? null : `Saved ${saved}`);
        }}
      />
    );
  }

  const error = packages.error ?? tests.error;
  return (
    <section className="catalog-section" aria-label="Packages">
      {canWrite ? (
        <div className="toolbar">
          <button type="button" disabled={noTests} aria-describedby={noTests ? 'no-tests-yet' : undefined} onClick={() => setEditing(newPackageDraft())}>
            New package
          </button>
          {noTests && tests.data ? (
            <span id="no-tests-yet" className="hint">
              A package is made of tests: add tests first.
            </span>
          ) : null}
        </div>
      ) : null}
      {note}
      <QueryError error={error} />
      {packages.data?.length === 0 ? <p className="hint">No packages yet.</p> : null}
      {packages.data && packages.data.length > 0 ? (
        <table className="catalog-table">
          <ColumnHeads labels={['Code', 'Package', 'Tests', PRICE, 'State', canWrite && EDIT]} />
          <tbody>
            {packages.data.map((p) => (
              <tr key={p.id} className={p.active ? undefined : 'inactive'}>
                <td className="code">{p.code}</td>
                <td>{p.name}</td>
                <td>{p.test_ids.map((id) => nameOf.get(id) ?? id).join(', ')}</td>
                <td className="number">{formatMoney(p.price)}</td>
                <StateAndEdit name={p.name} active={p.active} onEdit={canWrite ? () => setEditing(draftFromPackage(p)) : null} />
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </section>
  );
}
