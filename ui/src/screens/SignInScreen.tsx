// Sign-in, titled with the lab's name, with the phone reset of an admin
// password for a lab that can no longer sign in as an admin.
import { useMutation } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import type { Session } from '../app/session';
import { StartForm } from '../app/StartScreens';
import { toApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { Field, FormError } from '../components/Field';
import { PasswordField } from '../components/PasswordField';
import { AdminResetDialog, RESET_DONE } from './AdminResetDialog';
import type { BootStatus, CommandArgs } from '../generated/api';

// Names longer than this (in UTF-16 units) take the smaller heading.
const LONG_NAME = 40;

export function SignInScreen({
  status,
  username: given = '',
  onSignedIn,
}: {
  status: BootStatus;
  // Filled in after first-run setup; the password box then has the focus.
  username?: string;
  onSignedIn: (s: Session) => void;
}) {
  const [username, setUsername] = useState(given);
  const [password, setPassword] = useState('');
  const [resetting, setResetting] = useState(false);
  const [resetDone, setResetDone] = useState(false);
  const login = useMutation({
    mutationFn: (args: { username: string; password: string }) => invoke('login', args satisfies CommandArgs<'login'>),
    onSuccess: onSignedIn,
  });
  const [missing, setMissing] = useState<string | null>(null);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    // Rather than a button that does nothing, say what is missing.
    if (username.trim() === '' || password === '') {
      setMissing(username.trim() === '' ? 'Enter your username' : 'Enter your password');
      return;
    }
    setMissing(null);
    login.mutate({ username, password });
  };
  return (
    <StartForm
      label="Sign in"
      heading={status.lab_name !== '' ? status.lab_name : 'Sign in'}
      headingClass={status.lab_name.length > LONG_NAME ? 'long-name' : undefined}
      onSubmit={submit}
      after={
        resetting ? (
          <AdminResetDialog
            onClose={() => setResetting(false)}
            onReset={() => {
              setResetting(false);
              setResetDone(true);
            }}
          />
        ) : null
      }
    >
      <Field label="Username" value={username} onChange={setUsername} autoComplete="username" autoFocus={given === ''} />
      <PasswordField label="Password" value={password} onChange={setPassword} autoComplete="current-password" autoFocus={given !== ''} />
      <button type="submit" disabled={login.isPending}>
        {login.isPending ? 'Signing in…' : 'Sign in'}
      </button>
      <FormError message={missing ?? (login.isError ? toApiError(login.error).message : null)} />
      {resetDone ? <p role="status">{RESET_DONE}</p> : null}
      <button
        type="button"
        className="link"
        onClick={() => {
          setResetDone(false);
          setResetting(true);
        }}
      >
        Reset admin password
      </button>
      <footer className="version">v{status.app_version}</footer>
    </StartForm>
  );
}
