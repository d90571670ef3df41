// The phone reset of an admin password: the challenge is read to support,
// whose code (made for this computer only) resets the password. Any answer,
// right or wrong, uses the challenge up.
import { useMutation } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { toApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { Dialog } from '../components/Dialog';
import { Field, FormError } from '../components/Field';
import { PasswordField } from '../components/PasswordField';
import type { CommandArgs } from '../generated/api';

export const RESET_DONE = 'Admin password changed';

export function AdminResetDialog({ onClose, onReset }: { onClose: () => void; onReset: () => void }) {
  const [challenge, setChallenge] = useState<string | null>(null);
  const [username, setUsername] = useState('admin');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const show = useMutation({
    mutationFn: () => invoke('reset_challenge'),
    onSuccess: (c) => setChallenge(c),
  });
  const reset = useMutation({
    mutationFn: (args: { username: string; code: string; password: string }) => invoke('reset_admin', args satisfies CommandArgs<'reset_admin'>),
    onSuccess: onReset,
    // Used up either way.
    onSettled: () => setChallenge(null),
  });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    reset.mutate({ username, code, password });
  };
  const ready = challenge !== null && code.trim() !== '' && Array.from(password).length >= 8 && !reset.isPending;

  return (
    <Dialog open onClose={onClose} title="Reset admin password">
      <form className="form" onSubmit={submit}>
        <button type="button" className="secondary" onClick={() => show.mutate()} disabled={show.isPending}>
          Show challenge code
        </button>
        {challenge ? (
          <p className="challenge" aria-label="Challenge code">
            {challenge}
          </p>
        ) : null}
        <FormError message={show.isError ? toApiError(show.error).message : null} />
        <Field label="Admin username" value={username} onChange={setUsername} />
        <Field
          label="Reset code from support"
          value={code}
          onChange={setCode}
          className="capitals"
          autoComplete="off"
        />
        <PasswordField label="New password" value={password} onChange={setPassword} hint="At least 8 characters" />
        <button type="submit" disabled={!ready}>
          Reset password
        </button>
        <FormError message={reset.isError ? toApiError(reset.error).message : null} />
        <button type="button" className="link" onClick={onClose}>
          Close
        </button>
      </form>
    </Dialog>
  );
}
