// The owner's password-protected export of every record of the lab
// (Settings → Backup).
import { useId, useState, type FormEvent } from 'react';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { NoteLine, type Note } from '../../components/NoteLine';
import { usePathChooser } from '../../components/PathChooser';

const fileSize = (bytes: number) =>
  bytes < 1024 * 1024 ? `${Math.max(1, Math.round(bytes / 1024))} KB` : `${(bytes / (1024 * 1024)).toFixed(1)} MB`;

export function FullExportPanel() {
  const call = useCaller();
  const { state } = useSession();
  const { choose, prompt } = usePathChooser();
  const [password, setPassword] = useState('');
  const [again, setAgain] = useState('');
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note>(null);
  const passwordId = useId();
  const againId = useId();

  if (!state.session?.user?.is_owner) {
    return (
      <section className="panel data-panel" aria-labelledby="full-export-title">
        <h2 id="full-export-title">Download all data</h2>
        <p className="hint">Only the owner can download all the lab's data.</p>
      </section>
    );
  }

  const onSubmit = async (e: FormEvent) => {
    e.preventDefault();
    setNote(null);
    if ([...password].length < 8) {
      setNote({ text: 'Use a password of at least 8 characters for the export file', warn: true });
      return;
    }
    if (password !== again) {
      setNote({ text: 'The two passwords are not the same', warn: true });
      return;
    }
    try {
      const dest = await choose('save', {
        title: 'Download all data',
        filters: [{ name: 'Lab export', extensions: ['tkexport'] }],
        defaultPath: 'lab.tkexport',
      });
      if (typeof dest !== 'string') return;
      setBusy(true);
      const reply = await call('export_all_data', { password, dest });
      const records = reply.counts.reduce((sum, [, n]) => sum + n, 0);
      setPassword('');
      setAgain('');
      setNote({ text: `Saved ${reply.file}: ${records.toLocaleString('en-IN')} records, ${fileSize(reply.bytes)}`, warn: false });
    } catch (error) {
      setNote({ text: toApiError(error).message, warn: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="panel data-panel" aria-labelledby="full-export-title">
      <h2 id="full-export-title">Download all data</h2>
      <p className="hint">
        Every record of the lab in one file, locked with a password you choose for it. Keep the password apart from the
        file: without it nobody can open the file, not even support.
      </p>
      <form className="form" onSubmit={(e) => void onSubmit(e)}>
        <div className="field">
          <label htmlFor={passwordId}>Password for the file</label>
          <input id={passwordId} type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor={againId}>Type it again</label>
          <input id={againId} type="password" autoComplete="new-password" value={again} onChange={(e) => setAgain(e.target.value)} />
        </div>
        <div className="button-row">
          <button type="submit" disabled={busy}>
            {busy ? 'Exporting… this can take a few minutes' : 'Download all data'}
          </button>
        </div>
      </form>
      <NoteLine note={note} />
      {prompt}
    </section>
  );
}
