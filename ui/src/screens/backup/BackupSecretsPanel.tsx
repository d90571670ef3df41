// The secrets that open backup files: a new backup password (typed twice, at
// least 10 characters), and for the owner a new recovery key, shown once and
// never kept by the page, with its printable sheet.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { flushSync } from 'react-dom';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { invoke } from '../../bridge/invoke';
import { Dialog } from '../../components/Dialog';
import { Field, FormError } from '../../components/Field';
import type { NewRecoveryKey, SessionArgs } from '../../generated/api';
import { PrintSheet } from '../../print/PrintSheet';
import { printPage } from '../../print/print';
import { RECOVERY_NOTES, RecoverySheet } from './RecoverySheet';
import { BACKUP_STATUS_KEY } from './BackupStatusPanel';

export const MIN_BACKUP_PASSWORD = 10;

function PasswordChange() {
  const call = useCaller();
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const change = useMutation({ mutationFn: () => call('change_backup_password', { password: first }) });
  const long = [...first].length >= MIN_BACKUP_PASSWORD;
  const same = first === second;
  const why = !long
    ? `At least ${MIN_BACKUP_PASSWORD} characters.`
    : !same
      ? 'The two passwords differ.'
      : null;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!why) change.mutate(undefined, { onSuccess: () => (setFirst(''), setSecond('')) });
  };
  return (
    <form onSubmit={submit} aria-label="Change backup password">
      <h3>Backup password</h3>
      <div className="field-row">
        <Field label="New backup password" type="password" value={first} onChange={(v) => (setFirst(v), change.reset())} width="medium" autoComplete="new-password" />
        <Field label="The same again" type="password" value={second} onChange={(v) => (setSecond(v), change.reset())} width="medium" autoComplete="new-password" />
      </div>
      <div className="backup-actions">
        <button type="submit" disabled={why !== null || change.isPending} aria-describedby="backup-pw-why">
          {change.isPending ? 'Changing…' : 'Change backup password'}
        </button>
        {why && (first !== '' || second !== '') ? (
          <span id="backup-pw-why" className="field-hint">
            {why}
          </span>
        ) : null}
      </div>
      {change.isSuccess ? (
        <p role="status" className="saved-note">
          Backup password changed. Backups made before still open with the old password or the recovery key.
        </p>
      ) : null}
      <FormError message={change.isError ? toApiError(change.error).message : null} />
    </form>
  );
}

function RecoveryKeyReplacement({ labName }: { labName: string }) {
  const call = useCaller();
  const queryClient = useQueryClient();
  const [password, setPassword] = useState('');
  const [shown, setShown] = useState<NewRecoveryKey | null>(null);
  const [printedAt, setPrintedAt] = useState<Date | null>(null);
  const [printError, setPrintError] = useState<string | null>(null);
  const replace = useMutation({
    mutationFn: () => call('new_backup_recovery_key', {
        password,
      } satisfies SessionArgs<'new_backup_recovery_key'>),
    // The key lives only in this component's state until the dialog closes;
    // it is never put into the query cache.
    onSuccess: (answer) => {
      setPassword('');
      setShown(answer);
      void queryClient.invalidateQueries({ queryKey: BACKUP_STATUS_KEY });
    },
  });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (password !== '') replace.mutate();
  };
  const print = () => {
    setPrintError(null);
    flushSync(() => setPrintedAt(new Date()));
    printPage({ kind: 'dialog' }, invoke).catch((error) => setPrintError(toApiError(error).message));
  };
  const close = () => {
    setShown(null);
    setPrintedAt(null);
    replace.reset();
  };
  return (
    <form onSubmit={submit} aria-label="New recovery key">
      <h3>Recovery key</h3>
      <p className="field-hint">
        Make a new recovery key when the old one is lost or someone else may have seen it. Backups made before keep
        opening with the old key.
      </p>
      <div className="field-row">
        <Field label="Current backup password" type="password" value={password} onChange={(v) => (setPassword(v), replace.reset())} width="medium" autoComplete="off" />
      </div>
      <div className="backup-actions">
        <button type="submit" disabled={password === '' || replace.isPending}>
          {replace.isPending ? 'Making the key and a backup…' : 'Make a new recovery key'}
        </button>
      </div>
      <FormError message={replace.isError ? toApiError(replace.error).message : null} />
      <Dialog open={shown !== null} onClose={close} title="Your new recovery key">
        {shown ? (
          <>
            <p className="recovery-key" aria-label="Recovery key">
              {shown.recovery_key}
            </p>
            {RECOVERY_NOTES.map((note) => (
              <p className="hint" key={note}>
                {note}
              </p>
            ))}
            {shown.backup_error === null ? (
              <p role="status" className="saved-note">
                A backup was made that opens with this key.
              </p>
            ) : (
              <p className="form-error" role="alert">
                {shown.backup_error}
              </p>
            )}
            <FormError message={printError} />
            <div className="dialog-actions">
              <button type="button" className="secondary" onClick={print}>
                Print recovery sheet
              </button>
              <button type="button" onClick={close}>
                Done
              </button>
            </div>
            {printedAt ? (
              <PrintSheet>
                <RecoverySheet labName={labName} recoveryKey={shown.recovery_key} printedAt={printedAt} />
              </PrintSheet>
            ) : null}
          </>
        ) : null}
      </Dialog>
    </form>
  );
}

export function BackupSecretsPanel() {
  const { state } = useSession();
  const session = state.session;
  return (
    <section className="panel backup-secrets" aria-labelledby="backup-secrets-heading">
      <h2 id="backup-secrets-heading">Backup password and recovery key</h2>
      <PasswordChange />
      {session?.user?.is_owner ? <RecoveryKeyReplacement labName={session.lab_name ?? ''} /> : null}
    </section>
  );
}
