// The package editor of Lab settings: code, name, price, GST and the member
// tests in the package's own order, saved with save_package.
import { useMutation } from '@tanstack/react-query';
import { useId, useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { useLeaveGuard } from '../../app/unsaved';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { useSingleFlight } from '../../components/singleFlight';
import { useRefreshCatalog } from './catalogQueries';
import { formatMoney } from '../../format/money';
import { addMember, buildPackageSave, membersTotal, moveMember, removeMember, type PackageDraft } from './packageDraft';
import type { CatalogTest, SessionArgs } from '../../generated/api';

interface Props {
  initial: PackageDraft;
  tests: CatalogTest[];
  onClose: (saved: string | null) => void;
}

export function PackageEditor({ initial, tests, onClose }: Props) {
  const call = useCaller();
  const refresh = useRefreshCatalog();
  const addId = useId();
  const [draft, setDraft] = useState(initial);
  const [adding, setAdding] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const flight = useSingleFlight();
  const byId = new Map(tests.map((t) => [t.id, t]));
  const save = useMutation({
    mutationFn: (args: SessionArgs<'save_package'>) => call('save_package', args),
    onSuccess: async () => {
      await refresh();
      onClose(draft.name.trim());
    },
    onError: (error) => setProblem(toApiError(error).message),
  });
  const set = (change: Partial<PackageDraft>) => setDraft((d) => ({ ...d, ...change }));
  const dirty = JSON.stringify(draft) !== JSON.stringify(initial);
  const leave = useLeaveGuard(dirty && !save.isSuccess);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const built = buildPackageSave(draft);
    if (!built.ok) {
      setProblem(built.message);
      return;
    }
    setProblem(null);
    void flight.run(() => save.mutateAsync(built.args).catch(() => undefined));
  };
  const candidates = tests.filter((t) => !draft.testIds.includes(t.id));
  const total = membersTotal(draft.testIds, (id) => byId.get(id)?.price);

  return (
    <form className="catalog-editor" onSubmit={submit} aria-label={draft.key ? 'Edit package' : 'New package'}>
      <h2>{draft.key ? 'Edit package' : 'New package'}</h2>
      <div className="editor-grid">
        <Field label="Package name" value={draft.name} onChange={(name) => set({ name })} />
        <Field label="Code" value={draft.code} onChange={(code) => set({ code })} hint="Blank: made from the name" />
        <Field label="Price (₹)" value={draft.price} onChange={(price) => set({ price })} inputMode="decimal" />
        <Field label="GST %" value={draft.gst} onChange={(gst) => set({ gst })} inputMode="decimal" />
        <label className="tick">
          <input type="checkbox" checked={draft.active} onChange={(e) => set({ active: e.target.checked })} />
          Active (can be ordered)
        </label>
      </div>

      <h3>Tests in this package</h3>
      <ol className="members">
        {draft.testIds.map((id, i) => {
          const t = byId.get(id);
          const name = t ? t.name : id;
          return (
            <li key={id}>
              <span className="member-name">
                {name}
                {t && !t.active ? ' (inactive)' : ''}
              </span>
              <span className="member-price">{t ? formatMoney(t.price) : ''}</span>
              <button type="button" className="secondary" disabled={i === 0} aria-label={`Move ${name} up`} onClick={() => setDraft((d) => moveMember(d, i, -1))}>
                Up
              </button>
              <button
                type="button"
                className="secondary"
                disabled={i === draft.testIds.length - 1}
                aria-label={`Move ${name} down`}
                onClick={() => setDraft((d) => moveMember(d, i, 1))}
              >
                Down
              </button>
              <button type="button" className="secondary" aria-label={`Remove ${name}`} onClick={() => setDraft((d) => removeMember(d, id))}>
                Remove
              </button>
            </li>
          );
        })}
      </ol>
      <p className="hint">The tests' own prices add up to {formatMoney(total)}.</p>
      <div className="add-member">
        <label htmlFor={addId}>Add a test</label>
        <select id={addId} value={adding} onChange={(e) => setAdding(e.target.value)}>
          <option value="">Choose a test…</option>
          {candidates.map((t) => (
            <option key={t.id} value={t.id}>
              {t.name} ({t.code})
            </option>
          ))}
        </select>
        <button
          type="button"
          className="secondary"
          disabled={adding === ''}
          onClick={() => {
            setDraft((d) => addMember(d, adding));
            setAdding('');
          }}
        >
          Add
        </button>
      </div>

      <div className="action-bar">
        <FormError message={problem} />
        {dirty ? <span className="hint">Unsaved changes</span> : null}
        <button type="button" className="secondary" onClick={() => leave.confirmThen(() => onClose(null))}>
          Cancel
        </button>
        <button type="submit" disabled={flight.busy}>
          {flight.busy ? 'Saving…' : 'Save package'}
        </button>
      </div>
      {leave.prompt}
    </form>
  );
}
