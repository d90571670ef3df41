// A signed-in user changes their own password: the current one, the new one
// and the same again. The program judges the new password's length before the
// current password, so its sentence comes first; every session of the user,
// this one included, stays open after the change.
import { useMutation } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { FormError } from '../../components/Field';
import { useFormProblems, type MessageFields } from '../../components/formProblems';
import { MISMATCH, NewPasswordBoxes, PasswordField } from '../../components/PasswordField';
import type { SessionArgs } from '../../generated/api';

type PasswordField = 'old' | 'new' | 'confirm';

export const PASSWORD_MESSAGES: MessageFields<PasswordField> = [
  ['password must be at least 8 characters', 'new'],
  ['Current password is wrong', 'old'],
];
export const PASSWORD_CHANGED = 'Password changed. You stay signed in here and wherever else you are signed in.';

export function OwnPasswordForm() {
  const call = useCaller();
  const form = useFormProblems<PasswordField>(PASSWORD_MESSAGES);
  const [old, setOld] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [done, setDone] = useState(false);
  const change = useMutation({
    mutationFn: () => call('change_password', { old, new: next } satisfies SessionArgs<'change_password'>),
    onSuccess: () => {
      setOld('');
      setNext('');
      setConfirm('');
      setDone(true);
    },
    onError: form.fail,
  });
  const edit = (field: PasswordField, set: (v: string) => void) => (value: string) => {
    set(value);
    setDone(false);
    form.edited(field);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    form.clear();
    setDone(false);
    if (next !== confirm) {
      form.show(MISMATCH, 'confirm');
      return;
    }
    change.mutate();
  };
  return (
    <form className="panel form own-password" ref={form.root} onSubmit={submit} aria-label="Change your password" noValidate>
      <h2>Password</h2>
      <PasswordField
        label="Current password"
        value={old}
        onChange={edit('old', setOld)}
        problem={form.problems.old}
        autoComplete="current-password"
        width="medium"
      />
      <NewPasswordBoxes
        value={next}
        onChange={edit('new', setNext)}
        problem={form.problems.new}
        confirm={confirm}
        onConfirm={edit('confirm', setConfirm)}
        confirmProblem={form.problems.confirm}
        width="medium"
      />
      <FormError message={form.general} />
      {done ? (
        <p role="status" className="saved-note">
          {PASSWORD_CHANGED}
        </p>
      ) : null}
      <div className="button-row">
        <button type="submit" disabled={change.isPending}>
          {change.isPending ? 'Changing…' : 'Change password'}
        </button>
      </div>
    </form>
  );
}
