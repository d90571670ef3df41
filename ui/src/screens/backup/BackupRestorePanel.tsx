// Testing and restoring a backup file: the file's header is shown as soon as
// it is chosen; a test decodes it apart from the lab's data and changes
// nothing; a restore is staged for the next start, only after "RESTORE" was
// typed, and the program then offers to restart.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { restartProgram } from '../../app/boot';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { invoke } from '../../bridge/invoke';
import { Field, FormError } from '../../components/Field';
import { PasswordField } from '../../components/PasswordField';
import { usePathChooser } from '../../components/PathChooser';
import { ManifestSummary } from './ManifestSummary';
import { BACKUP_FILTER } from './backupTypes';
import { BACKUP_STATUS_KEY } from './BackupStatusPanel';

export const RESTORE_WORD = 'RESTORE';

export function BackupRestorePanel() {
  const call = useCaller();
  const queryClient = useQueryClient();
  const { choose, prompt } = usePathChooser(call);
  const [path, setPath] = useState<string | null>(null);
  const [secret, setSecret] = useState('');
  const [confirm, setConfirm] = useState('');
  const [restarting, setRestarting] = useState(false);
  const inspect = useMutation({ mutationFn: (p: string) => invoke('inspect_backup', { path: p }) });
  const test = useMutation({
    mutationFn: () => call('test_backup', { path: path ?? '', secret }),
    onSettled: () => {
      void queryClient.invalidateQueries({ queryKey: BACKUP_STATUS_KEY });
      void queryClient.invalidateQueries({ queryKey: ['backup_alerts'] });
    },
  });
  const stage = useMutation({ mutationFn: () => call('stage_restore', { path: path ?? '', secret }) });

  const pick = async () => {
    const chosen = await choose('open', { title: 'Backup file', filters: [BACKUP_FILTER] }).catch(() => null);
    if (typeof chosen !== 'string') return;
    setPath(chosen);
    test.reset();
    stage.reset();
    inspect.mutate(chosen);
  };
  const ready = path !== null && inspect.isSuccess && secret !== '';
  const busy = test.isPending || stage.isPending;

  return (
    <section className="panel backup-restore" aria-labelledby="backup-restore-heading">
      <h2 id="backup-restore-heading">Test or restore a backup</h2>
      <div className="field">
        <button type="button" className="secondary" onClick={() => void pick()}>
          Choose backup file
        </button>
        {path ? <p className="chosen-path">{path}</p> : null}
      </div>
      {inspect.isPending ? <p role="status">Checking the file…</p> : null}
      {inspect.isSuccess ? <ManifestSummary manifest={inspect.data} /> : null}
      <FormError message={inspect.isError ? toApiError(inspect.error).message : null} />
      <PasswordField
        label="Backup password or recovery key"
        value={secret}
        onChange={(v) => {
          setSecret(v);
          test.reset();
        }}
        autoComplete="off"
        width="medium"
      />
      <div className="backup-actions">
        <button type="button" disabled={!ready || busy} onClick={() => test.mutate()}>
          {test.isPending ? 'Testing…' : 'Test this backup'}
        </button>
      </div>
      {test.isSuccess ? (
        <p role="status" className="saved-note">
          The backup opens: {test.data.patients} patients and {test.data.orders} orders. Nothing was changed.
        </p>
      ) : null}
      <FormError message={test.isError ? toApiError(test.error).message : null} />

      <h3>Restore</h3>
      <p className="field-hint">
        Restoring replaces all of the lab's data with this backup at the next start. Everything recorded after the
        backup was taken is set aside.
      </p>
      <Field
        label={`Type ${RESTORE_WORD} to confirm`}
        value={confirm}
        onChange={setConfirm}
        autoComplete="off"
        width="short"
      />
      <div className="backup-actions">
        <button
          type="button"
          className="danger"
          disabled={!ready || confirm !== RESTORE_WORD || busy || stage.isSuccess}
          onClick={() => stage.mutate()}
        >
          {stage.isPending ? 'Preparing the restore…' : 'Restore'}
        </button>
      </div>
      <FormError message={stage.isError ? toApiError(stage.error).message : null} />
      {stage.isSuccess ? (
        <div className="restore-ready" role="status">
          <p>The restore is ready. It takes effect when the program restarts.</p>
          <button
            type="button"
            disabled={restarting}
            onClick={() => {
              setRestarting(true);
              void restartProgram(invoke, () => window.location.reload());
            }}
          >
            Restart now
          </button>
        </div>
      ) : null}
      {prompt}
    </section>
  );
}
