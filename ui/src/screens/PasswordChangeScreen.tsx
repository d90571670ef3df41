// A user whose password was chosen by someone else (a new account, an admin's
// reset) chooses their own before anything else: `change_password`, then `me`
// for the session as it now stands.
import { useMutation } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import type { Session } from '../app/session';
import { StartForm } from '../app/StartScreens';
import { toApiError } from '../bridge/apiError';
import { sessionCaller } from '../bridge/invoke';
import { FormError } from '../components/Field';
import { MISMATCH, NewPasswordBoxes, PasswordField } from '../components/PasswordField';
import type { SessionArgs } from '../generated/api';

export function PasswordChangeScreen({
  session,
  onChanged,
  onSignOut,
}: {
  session: Session;
  onChanged: (s: Session) => void;
  onSignOut: () => void;
}) {
  const [old, setOld] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const change = useMutation({
    mutationFn: async (args: { old: string; new: string }) => {
      const call = sessionCaller(session.token);
      await call('change_password', args satisfies SessionArgs<'change_password'>);
      return call('me');
    },
    onSuccess: onChanged,
  });
  const mismatch = confirm !== next;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!mismatch) change.mutate({ old, new: next });
  };
  return (
    <StartForm label="Choose your password" heading="Choose your password" onSubmit={submit}>
      <p className="hint">
        {session.user?.display_name ?? ''}, your password was set by someone else. Choose your own to go on.
      </p>
      <PasswordField label="Temporary password" value={old} onChange={setOld} autoComplete="current-password" autoFocus />
      <NewPasswordBoxes value={next} onChange={setNext} confirm={confirm} onConfirm={setConfirm} confirmProblem={mismatch ? MISMATCH : null} />
      <button type="submit" disabled={mismatch || old === '' || change.isPending}>
        Change password
      </button>
      <FormError message={change.isError ? toApiError(change.error).message : null} />
      <button type="button" className="link" onClick={onSignOut}>
        Sign out
      </button>
    </StartForm>
  );
}
