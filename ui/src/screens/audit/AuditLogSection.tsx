// Settings → Audit log: who did what and when, newest first, 100 entries at
// a time with older ones on request. The search text, the span of lab days,
// the person and the kind of action narrow it; looks (patients searched,
// orders opened) are left out unless asked for. The filters apply when the
// search is made (Enter), the lists and the tick at once. An entry that
// belongs to an order opens that order's page.
import { useInfiniteQuery, useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useId, useState, type FormEvent } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { ColumnHeads } from '../../components/ColumnHeads';
import { Field, FormError } from '../../components/Field';
import { useFormProblems } from '../../components/formProblems';
import { ACTION_AREAS, actionWords } from './auditActions';
import {
  auditQuery,
  DATES_REVERSED,
  detailText,
  NO_FILTERS,
  spanProblem,
  TEXT_TOO_LONG,
  type AuditFilters,
} from './auditQuery';
import type { AuditEntry } from '../../generated/api';
import './audit.css';

type FilterField = 'q' | 'from';

const PROBLEM_FIELDS = [
  [TEXT_TOO_LONG, 'q'],
  [DATES_REVERSED, 'from'],
] as const;

export function AuditLogSection() {
  const call = useCaller();
  const form = useFormProblems<FilterField>(PROBLEM_FIELDS);
  const [draft, setDraft] = useState<AuditFilters>(NO_FILTERS);
  const [applied, setApplied] = useState<AuditFilters>(NO_FILTERS);
  const ids = useId();
  const people = useQuery({ queryKey: ['audit_people'], queryFn: () => call('audit_people') });
  const log = useInfiniteQuery({
    queryKey: ['audit_search', applied],
    queryFn: ({ pageParam }) => call('audit_search', { query: auditQuery(applied, pageParam) }),
    initialPageParam: null as number | null,
    getNextPageParam: (last) => (last.has_more && last.rows.length > 0 ? last.rows[last.rows.length - 1].seq : undefined),
    retry: false,
  });
  // A refusal about a box is shown beside it.
  const { fail } = form;
  useEffect(() => {
    if (log.error) fail(log.error);
  }, [log.error, fail]);

  const apply = (next: AuditFilters) => {
    form.clear();
    const problem = spanProblem(next);
    if (problem) {
      form.show(problem, 'from');
      return;
    }
    setApplied(next);
  };
  const edit = <K extends keyof AuditFilters>(key: K, value: AuditFilters[K], now = false) => {
    const next = { ...draft, [key]: value };
    setDraft(next);
    form.edited(key === 'q' ? 'q' : key === 'from' || key === 'to' ? 'from' : undefined);
    if (now) apply(next);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    apply(draft);
  };

  const entries = log.data?.pages.flatMap((p) => p.rows) ?? [];
  const current = people.data?.filter((p) => !p.former) ?? [];
  const former = people.data?.filter((p) => p.former) ?? [];
  return (
    <section className="panel audit-log" aria-labelledby={`${ids}-title`}>
      <h2 id={`${ids}-title`}>Audit log</h2>
      <form className="audit-filters" ref={form.root} onSubmit={submit} aria-label="Audit log filters" noValidate>
        <Field
          label="Search"
          value={draft.q}
          onChange={(v) => edit('q', v)}
          problem={form.problems.q}
          hint="Names, actions, record numbers and details; Enter searches"
          type="search"
          width="medium"
        />
        <div className="audit-filter-row">
          <Field label="From" type="date" value={draft.from} onChange={(v) => edit('from', v)} problem={form.problems.from} width="short" />
          <Field label="To" type="date" value={draft.to} onChange={(v) => edit('to', v)} width="short" />
          <div className="field width-medium">
            <label htmlFor={`${ids}-staff`}>Staff</label>
            <select id={`${ids}-staff`} value={draft.staff} onChange={(e) => edit('staff', e.target.value, true)}>
              <option value="">Everyone</option>
              <option value="system">System</option>
              {current.length > 0 ? (
                <optgroup label="Staff">
                  {current.map((p) => (
                    <option key={p.user_id} value={p.user_id}>
                      {p.name}
                    </option>
                  ))}
                </optgroup>
              ) : null}
              {former.length > 0 ? (
                <optgroup label="Former staff">
                  {former.map((p) => (
                    <option key={p.user_id} value={p.user_id}>
                      {p.name} (former)
                    </option>
                  ))}
                </optgroup>
              ) : null}
            </select>
          </div>
          <div className="field width-medium">
            <label htmlFor={`${ids}-action`}>Activity</label>
            <select id={`${ids}-action`} value={draft.action} onChange={(e) => edit('action', e.target.value, true)}>
              <option value="">All activity</option>
              {ACTION_AREAS.map((a) => (
                <optgroup key={a.area} label={a.label}>
                  {a.actions.length > 1 ? <option value={`area:${a.area}`}>All of {a.label.toLowerCase()}</option> : null}
                  {a.actions.map(([name, words]) => (
                    <option key={name} value={name}>
                      {words}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
          </div>
        </div>
        <div className="button-row">
          <label className="tick">
            <input type="checkbox" checked={draft.includeLooks} onChange={(e) => edit('includeLooks', e.target.checked, true)} />
            <span>Include looks (patients searched, orders opened)</span>
          </label>
          <button type="submit">Search</button>
        </div>
        <FormError message={form.general} />
      </form>
      {people.error ? <FormError message={toApiError(people.error).message} /> : null}
      {log.isPending ? <p className="hint">Reading the log…</p> : null}
      {log.data && entries.length === 0 ? <p className="hint">No entries match.</p> : null}
      {entries.length > 0 ? <AuditTable entries={entries} /> : null}
      {log.hasNextPage ? (
        <button type="button" className="secondary" disabled={log.isFetchingNextPage} onClick={() => void log.fetchNextPage()}>
          {log.isFetchingNextPage ? 'Reading…' : 'Show older entries'}
        </button>
      ) : null}
    </section>
  );
}

function AuditTable({ entries }: { entries: AuditEntry[] }) {
  const navigate = useNavigate();
  return (
    <table className="data-table audit-table">
      <ColumnHeads
        labels={[
          { label: 'Time', className: 'audit-time' },
          { label: 'Staff', className: 'audit-who' },
          { label: 'Action', className: 'audit-action' },
          { label: 'Record', className: 'audit-record' },
          'Detail',
        ]}
      />
      <tbody>
        {entries.map((e) => (
          <tr key={e.seq}>
            <td>{formatLabDateTime(e.at)}</td>
            <td>{e.user_name ?? 'System'}</td>
            <td>
              {actionWords(e.action)}
              <span className="audit-code">{e.action}</span>
            </td>
            <td>
              {e.order_id ? (
                <button type="button" className="link" onClick={() => void navigate({ to: `/orders/${e.order_id}` })}>
                  {e.entity_label ?? 'Open order'}
                </button>
              ) : (
                (e.entity_label ?? '')
              )}
            </td>
            <td className="audit-detail">{detailText(e.action, e.detail)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
