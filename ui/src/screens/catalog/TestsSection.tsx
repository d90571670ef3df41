// Lab settings › Tests: every test of the catalogue, inactive ones included,
// with the test editor, the tests CSV export and import, the Tavrosk list
// import, and the starter catalogue while the catalogue is empty.
import { useMemo, useState } from 'react';
import { useSession } from '../../app/SessionContext';
import { hasPermission } from '../../app/session';
import { ColumnHeads } from '../../components/ColumnHeads';
import { QueryError } from '../../components/Field';
import { TestEditor } from './TestEditor';
import { EDIT, PRICE, SearchBox, StateAndEdit } from './catalogTable';
import { useTests } from './catalogQueries';
import { formatMoney } from '../../format/money';
import { matchesSearch } from './search';
import { draftFromTest, newTestDraft, type TestDraft } from './testDraft';
import { useActionNote } from './useActionNote';
import { useCatalogFiles } from './useCatalogFiles';
import './catalog.css';

export function TestsSection() {
  const { state } = useSession();
  const canWrite = hasPermission(state.session, 'catalog_write');
  const tests = useTests();
  const files = useCatalogFiles();
  const { run, busy, note, say } = useActionNote();
  const [editing, setEditing] = useState<TestDraft | null>(null);
  const [search, setSearch] = useState('');
  const shown = useMemo(() => (tests.data ?? []).filter((t) => matchesSearch(search, t.name, t.code, t.category)), [tests.data, search]);

  if (editing) {
    return (
      <TestEditor
        initial={editing}
        onClose={(saved) => {
          setEditing(null);
          say(saved === null ? null : `Saved ${saved}`);
        }}
      />
    );
  }

  const empty = tests.data?.length === 0;
  return (
    <section className="catalog-section" aria-label="Tests">
      <div className="toolbar">
        {canWrite ? (
          <button type="button" onClick={() => setEditing(newTestDraft())}>
            New test
          </button>
        ) : null}
        <button type="button" className="secondary" disabled={busy} onClick={() => void run(files.exportCsv)}>
          Export CSV
        </button>
        {canWrite ? (
          <>
            <button type="button" className="secondary" disabled={busy} onClick={() => void run(files.importCsv)}>
              Import CSV
            </button>
            <button type="button" className="secondary" disabled={busy} onClick={() => void run(files.importTavrosk)}>
              Import Tavrosk list
            </button>
          </>
        ) : null}
        <SearchBox label="Search tests" placeholder="Search tests" value={search} onChange={setSearch} />
      </div>
      {files.prompt}
      {note}
      <QueryError error={tests.error} />
      {empty && canWrite ? (
        <div className="card starter">
          <p>The catalogue has no tests yet. Start from the built-in starter catalogue of 17 common tests and 3 packages, or import your own list.</p>
          <p className="hint">Its reference ranges are textbook values: review them against your own analyzers and kits.</p>
          <button type="button" disabled={busy} onClick={() => void run(files.seed)}>
            Load starter catalogue
          </button>
        </div>
      ) : null}
      {tests.data && !empty ? (
        <table className="catalog-table">
          <ColumnHeads
            labels={['Code', 'Test', 'Section', 'Sample', PRICE, { label: 'Parameters', className: 'number' }, 'State', canWrite && EDIT]}
          />
          <tbody>
            {shown.map((t) => (
              <tr key={t.id} className={t.active ? undefined : 'inactive'}>
                <td className="code">{t.code}</td>
                <td>{t.name}</td>
                <td>{t.category}</td>
                <td>{t.sample_type}</td>
                <td className="number">{formatMoney(t.price)}</td>
                <td className="number">{t.parameters.length}</td>
                <StateAndEdit name={t.name} active={t.active} onEdit={canWrite ? () => setEditing(draftFromTest(t)) : null} />
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </section>
  );
}
