// First-run setup: the lab's name, the owner's account and the backup
// password, sent together to `setup`, which answers the recovery key.
import { useMutation } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { toApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { Field, FormError } from '../components/Field';
import { Logo } from '../app/StartScreens';
import type { CommandAnswer, CommandArgs, SetupInput } from '../generated/api';

export const MISMATCH = "Passwords don't match";

export type SetupForm = SetupInput;

export interface SetupDone {
  recoveryKey: string;
  labName: string;
  // Filled in on the sign-in screen that follows.
  username: string;
}

export const CREATING = 'Creating your lab…';
export const CREATING_NOTE = 'Protecting your data with its keys. This takes a moment.';

export function SetupScreen({ onDone, onRestore }: { onDone: (done: SetupDone) => void; onRestore: () => void }) {
  const [form, setForm] = useState<SetupForm>({
    lab_name: '',
    display_name: '',
    username: 'admin',
    password: '',
    backup_password: '',
  });
  const [confirm, setConfirm] = useState('');
  const [confirmBackup, setConfirmBackup] = useState('');
  // A confirmation is judged once the user has left its box, or submits:
  // never while the first password is still being typed.
  const [judged, setJudged] = useState({ password: false, backup: false });
  const set = (key: keyof SetupForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  const setup = useMutation({
    mutationFn: (input: SetupForm) => invoke<CommandAnswer<'setup'>>('setup', { input } satisfies CommandArgs<'setup'>),
    onSuccess: (answer, input) =>
      onDone({ recoveryKey: answer.recovery_key, labName: input.lab_name.trim(), username: input.username.trim().toLowerCase() }),
  });

  const passwordMismatch = confirm !== form.password;
  const backupMismatch = confirmBackup !== form.backup_password;
  const showPasswordMismatch = judged.password && passwordMismatch;
  const showBackupMismatch = judged.backup && backupMismatch;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    setJudged({ password: true, backup: true });
    if (passwordMismatch || backupMismatch) {
      // The box to put right gets the focus.
      const label = passwordMismatch ? 'Confirm password' : 'Confirm backup password';
      const box = [...(event.currentTarget as HTMLFormElement).querySelectorAll('label')].find((l) => l.textContent === label);
      if (box) document.getElementById(box.htmlFor)?.focus();
      return;
    }
    // The five values go as they were typed; the back end trims the names.
    setup.mutate(form);
  };

  return (
    <main className="centered">
      <form className="card form" onSubmit={submit} aria-label="Set up your lab">
        <Logo />
        <h1>Set up your lab</h1>
        <Field label="Lab name" value={form.lab_name} onChange={set('lab_name')} autoFocus />
        <Field label="Your name" value={form.display_name} onChange={set('display_name')} />
        <Field label="Username" value={form.username} onChange={set('username')} autoComplete="username" />
        <Field
          label="Login password"
          type="password"
          value={form.password}
          onChange={set('password')}
          hint="At least 8 characters"
          autoComplete="new-password"
        />
        <Field
          label="Confirm password"
          type="password"
          value={confirm}
          onChange={setConfirm}
          onBlur={() => setJudged((j) => ({ ...j, password: true }))}
          problem={showPasswordMismatch ? MISMATCH : null}
          autoComplete="new-password"
        />
        <Field
          label="Backup password"
          type="password"
          value={form.backup_password}
          onChange={set('backup_password')}
          hint="At least 10 characters"
          autoComplete="new-password"
        />
        <Field
          label="Confirm backup password"
          type="password"
          value={confirmBackup}
          onChange={setConfirmBackup}
          onBlur={() => setJudged((j) => ({ ...j, backup: true }))}
          problem={showBackupMismatch ? MISMATCH : null}
          autoComplete="new-password"
        />
        <button type="submit" disabled={showPasswordMismatch || showBackupMismatch || setup.isPending} aria-busy={setup.isPending}>
          {setup.isPending ? CREATING : 'Create lab'}
        </button>
        {setup.isPending ? (
          <p className="hint" role="status">
            {CREATING_NOTE}
          </p>
        ) : null}
        <FormError message={setup.isError ? toApiError(setup.error).message : null} />
        <button type="button" className="link" onClick={onRestore}>
          Moving from another computer? Restore a backup instead
        </button>
      </form>
    </main>
  );
}
