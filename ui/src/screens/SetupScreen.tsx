// First-run setup: the lab's name, the owner's account and the backup
// password, sent together to `setup`, which answers the recovery key.
import { useMutation } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { toApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { Field, FormError } from '../components/Field';
import { MISMATCH, PasswordField } from '../components/PasswordField';
import { StartForm } from '../app/StartScreens';
import type { CommandArgs, SetupInput } from '../generated/api';

export type SetupForm = SetupInput;

export interface SetupDone {
  recoveryKey: string;
  labName: string;
  // Filled in on the sign-in screen that follows.
  username: string;
}

export const CREATING = 'Creating your lab…';
export const CREATING_NOTE = 'Protecting your data with its keys. This takes a moment.';

const LOGIN_PASSWORD = { label: 'Login password', confirmLabel: 'Confirm password', hint: 'At least 8 characters' };
const BACKUP_PASSWORD = { label: 'Backup password', confirmLabel: 'Confirm backup password', hint: 'At least 10 characters' };

// A confirmation is judged once the user has left its box, or submits:
// never while the first password is still being typed.
function useConfirmation(password: string) {
  const [confirm, setConfirm] = useState('');
  const [judged, setJudged] = useState(false);
  const mismatch = confirm !== password;
  return { confirm, setConfirm, judge: () => setJudged(true), mismatch, shown: judged && mismatch };
}

// A new password and the same again, the mismatch said once judged.
function ConfirmedPassword({
  texts,
  value,
  onChange,
  confirmation: c,
}: {
  texts: typeof LOGIN_PASSWORD;
  value: string;
  onChange: (value: string) => void;
  confirmation: ReturnType<typeof useConfirmation>;
}) {
  return (
    <>
      <PasswordField label={texts.label} value={value} onChange={onChange} hint={texts.hint} />
      <PasswordField label={texts.confirmLabel} value={c.confirm} onChange={c.setConfirm} onBlur={c.judge} problem={c.shown ? MISMATCH : null} />
    </>
  );
}

export function SetupScreen({ onDone, onRestore }: { onDone: (done: SetupDone) => void; onRestore: () => void }) {
  const [form, setForm] = useState<SetupForm>({
    lab_name: '',
    display_name: '',
    username: 'admin',
    password: '',
    backup_password: '',
  });
  const login = useConfirmation(form.password);
  const backup = useConfirmation(form.backup_password);
  const set = (key: keyof SetupForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  const setup = useMutation({
    mutationFn: (input: SetupForm) => invoke('setup', { input } satisfies CommandArgs<'setup'>),
    onSuccess: (answer, input) =>
      onDone({ recoveryKey: answer.recovery_key, labName: input.lab_name.trim(), username: input.username.trim().toLowerCase() }),
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    login.judge();
    backup.judge();
    if (login.mismatch || backup.mismatch) {
      // The box to put right gets the focus.
      const label = (login.mismatch ? LOGIN_PASSWORD : BACKUP_PASSWORD).confirmLabel;
      const box = [...(event.currentTarget as HTMLFormElement).querySelectorAll('label')].find((l) => l.textContent === label);
      if (box) document.getElementById(box.htmlFor)?.focus();
      return;
    }
    // The five values go as they were typed; the back end trims the names.
    setup.mutate(form);
  };

  return (
    <StartForm label="Set up your lab" heading="Set up your lab" onSubmit={submit}>
      <Field label="Lab name" value={form.lab_name} onChange={set('lab_name')} autoFocus />
      <Field label="Your name" value={form.display_name} onChange={set('display_name')} />
      <Field label="Username" value={form.username} onChange={set('username')} autoComplete="username" />
      <ConfirmedPassword texts={LOGIN_PASSWORD} value={form.password} onChange={set('password')} confirmation={login} />
      <ConfirmedPassword texts={BACKUP_PASSWORD} value={form.backup_password} onChange={set('backup_password')} confirmation={backup} />
      <button type="submit" disabled={login.shown || backup.shown || setup.isPending} aria-busy={setup.isPending}>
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
    </StartForm>
  );
}
