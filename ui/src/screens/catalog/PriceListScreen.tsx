// The price list: what the lab offers today — every active test by section
// and every active package with its tests — for any signed-in user, with the
// tests CSV export.
import { useMemo, useState } from 'react';
import { ColumnHeads } from '../../components/ColumnHeads';
import { QueryError } from '../../components/Field';
import { PERCENT_GST, PRICE, SearchBox } from './catalogTable';
import { usePackages, useTests } from './catalogQueries';
import { formatMoney } from '../../format/money';
import { formatGstPercent } from './numbers';
import { matchesSearch } from './search';
import type { CatalogTest } from '../../generated/api';
import { useActionNote } from './useActionNote';
import { useCatalogFiles } from './useCatalogFiles';
import './catalog.css';

// Active tests by section, in the catalogue's own order.
export function sectionsOf(tests: CatalogTest[]): [string, CatalogTest[]][] {
  const sections = new Map<string, CatalogTest[]>();
  for (const t of tests) {
    if (!t.active) continue;
    const list = sections.get(t.category) ?? [];
    list.push(t);
    sections.set(t.category, list);
  }
  return [...sections.entries()];
}

function tat(minutes: number): string {
  if (minutes === 0) return '';
  if (minutes % 1440 === 0) return `${minutes / 1440} d`;
  if (minutes % 60 === 0) return `${minutes / 60} h`;
  return `${minutes} min`;
}

export function PriceListScreen() {
  const tests = useTests();
  const packages = usePackages();
  const files = useCatalogFiles();
  const { run, busy, note } = useActionNote();
  const [search, setSearch] = useState('');
  const found = useMemo(
    () => (tests.data ?? []).filter((t) => matchesSearch(search, t.name, t.code, t.category, t.sample_type)),
    [tests.data, search],
  );
  const nameOf = new Map((tests.data ?? []).map((t) => [t.id, t.name]));
  const shownPackages = (packages.data ?? []).filter(
    (p) => p.active && matchesSearch(search, p.name, p.code, ...p.test_ids.map((id) => nameOf.get(id) ?? '')),
  );
  const error = tests.error ?? packages.error;
  const sections = sectionsOf(found);

  return (
    <section className="price-list" aria-label="Price list">
      <h1>Price list</h1>
      <div className="toolbar">
        <SearchBox label="Search the price list" placeholder="Search tests and packages" value={search} onChange={setSearch} />
        <button type="button" className="secondary" disabled={busy} onClick={() => void run(files.exportCsv)}>
          Export CSV
        </button>
      </div>
      {files.prompt}
      {note}
      <QueryError error={error} />
      {tests.data?.length === 0 ? <p className="hint">The catalogue has no tests yet. An admin adds them in Lab settings.</p> : null}
      {tests.data && tests.data.length > 0 && sections.length === 0 && shownPackages.length === 0 ? (
        <p className="hint">Nothing matches the search.</p>
      ) : null}
      {sections.length > 0 ? (
        <table className="catalog-table">
          <caption>Tests</caption>
          <ColumnHeads labels={['Code', 'Test', 'Sample', 'TAT', PERCENT_GST, PRICE]} />
          {sections.map(([section, list]) => (
            <tbody key={section}>
              <tr className="section-row">
                <th scope="rowgroup" colSpan={6}>
                  {section === '' ? 'Other tests' : section}
                </th>
              </tr>
              {list.map((t) => (
                <tr key={t.id}>
                  <td className="code">{t.code}</td>
                  <td>{t.name}</td>
                  <td>{t.sample_type}</td>
                  <td className="tat">{tat(t.tat_minutes)}</td>
                  <td className="number">{formatGstPercent(t.gst_rate_bp)}</td>
                  <td className="number">{formatMoney(t.price)}</td>
                </tr>
              ))}
            </tbody>
          ))}
        </table>
      ) : null}
      {shownPackages.length > 0 ? (
        <table className="catalog-table">
          <caption>Packages</caption>
          <ColumnHeads labels={['Code', 'Package', 'Tests', PERCENT_GST, PRICE]} />
          <tbody>
            {shownPackages.map((p) => (
              <tr key={p.id}>
                <td className="code">{p.code}</td>
                <td>{p.name}</td>
                <td>{p.test_ids.map((id) => nameOf.get(id) ?? '').filter((n) => n !== '').join(', ')}</td>
                <td className="number">{formatGstPercent(p.gst_rate_bp)}</td>
                <td className="number">{formatMoney(p.price)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </section>
  );
}
