// A new computer can start from a backup file instead of a new setup: the
// file and its backup password (or recovery key) go to `restore_fresh`, and
// the restored data opens after a restart.
import { useMutation } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { toApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { FormError } from '../components/Field';
import { PasswordField } from '../components/PasswordField';
import { usePathChooser } from '../components/PathChooser';
import { Logo, StartForm } from '../app/StartScreens';
import { restartProgram } from '../app/boot';
import { ManifestSummary } from './backup/ManifestSummary';

export const BACKUP_FILTER = { name: 'Dunmara backup', extensions: ['qmbak'] };

export function RestoreScreen({ onBack }: { onBack: () => void }) {
  const { choose, prompt } = usePathChooser();
  const [path, setPath] = useState<string | null>(null);
  const [secret, setSecret] = useState('');
  const [pickError, setPickError] = useState<string | null>(null);
  const [restarting, setRestarting] = useState(false);
  const restore = useMutation({
    mutationFn: (args: { path: string; secret: string }) => invoke('restore_fresh', args),
  });
  // The file's header, shown as soon as it is chosen: which lab, when, which version.
  const inspect = useMutation({ mutationFn: (p: string) => invoke('inspect_backup', { path: p }) });

  const pick = async () => {
    setPickError(null);
    try {
      const chosen = await choose('open', { title: 'Backup file', filters: [BACKUP_FILTER] });
      if (typeof chosen === 'string') {
        setPath(chosen);
        restore.reset();
        inspect.mutate(chosen);
      }
    } catch (error) {
      setPickError(toApiError(error).message);
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (path) restore.mutate({ path, secret });
  };
  const restartNow = () => {
    setRestarting(true);
    void restartProgram(invoke, () => window.location.reload());
  };

  if (restore.isSuccess) {
    return (
      <main className="centered">
        <section className="card form">
          <Logo />
          <h1>Backup is ready</h1>
          <button type="button" onClick={restartNow} disabled={restarting}>
            Restart now
          </button>
        </section>
      </main>
    );
  }
  return (
    <StartForm label="Restore from backup" heading="Restore from backup" onSubmit={submit} after={prompt}>
      <div className="field">
        <button type="button" className="secondary" onClick={pick}>
          Choose backup file
        </button>
        {path ? <p className="chosen-path">{path}</p> : null}
      </div>
      {inspect.isSuccess ? <ManifestSummary manifest={inspect.data} /> : null}
      <FormError message={inspect.isError ? toApiError(inspect.error).message : pickError} />
      <PasswordField label="Backup password or recovery key" value={secret} onChange={setSecret} autoComplete="off" />
      <button type="submit" disabled={!path || !inspect.isSuccess || secret === '' || restore.isPending}>
        {restore.isPending ? 'Restoring…' : 'Restore'}
      </button>
      <FormError message={restore.isError ? toApiError(restore.error).message : null} />
      <button type="button" className="link" onClick={onBack}>
        Back to new setup
      </button>
    </StartForm>
  );
}
