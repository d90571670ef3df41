// What an admin does to an account besides editing it: give a temporary
// password, remove the account, and (the owner only) hand over ownership.
// A button that cannot be used says why, in the back end's own words.
import { useMutation } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useId, useState, type FormEvent, type ReactNode } from 'react';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { ConfirmDialog, Dialog } from '../../components/Dialog';
import { FormError } from '../../components/Field';
import { PasswordField } from '../../components/PasswordField';
import { useFormProblems } from '../../components/formProblems';
import { ACCOUNT_PLACE } from '../../app/settingsPlaces';
import { makeTemporaryPassword, useRefreshUsers } from './users';
import type { SessionArgs, User } from '../../generated/api';

export const OWNER_PASSWORD_RULE = "The owner's password can only be changed by the owner (or by phone reset with support)";
export const OWNER_ONLY = (action: string) => `Only the owner can ${action}`;
export const NOT_YOURSELF = "You can't remove your own account";
export const OWNER_STAYS = "The owner can't be removed — hand over ownership first";
export const OWNER_GOES_TO_ADMIN = 'Ownership can only go to an active admin — make them an admin first';

// Why an admin may not do something to this account, or null.
export function resetRefusal(target: User, me: User | undefined): string | null {
  if (target.is_owner) return OWNER_PASSWORD_RULE;
  if (target.role === 'admin' && !me?.is_owner) return OWNER_ONLY("reset an admin's password");
  return null;
}
export function removeRefusal(target: User, me: User | undefined): string | null {
  if (target.id === me?.id) return NOT_YOURSELF;
  if (target.is_owner) return OWNER_STAYS;
  if (target.role === 'admin' && !me?.is_owner) return OWNER_ONLY('remove an admin');
  return null;
}
export function handOverRefusal(target: User): string | null {
  return target.role === 'admin' && target.active ? null : OWNER_GOES_TO_ADMIN;
}

function Action({ label, refusal, onClick, danger }: { label: string; refusal: string | null; onClick: () => void; danger?: boolean }) {
  const id = useId();
  return (
    <div className="account-action">
      <button
        type="button"
        className={danger ? 'secondary danger-text' : 'secondary'}
        disabled={refusal !== null}
        aria-describedby={refusal ? id : undefined}
        onClick={onClick}
      >
        {label}
      </button>
      {refusal ? (
        <p id={id} className="field-hint">
          {refusal}
        </p>
      ) : null}
    </div>
  );
}

export function AccountActions({ user, onNote }: { user: User; onNote: (note: string) => void }) {
  const { state } = useSession();
  const me = state.session?.user;
  const navigate = useNavigate();
  const [open, setOpen] = useState<'reset' | 'remove' | 'owner' | null>(null);
  const close = () => setOpen(null);
  return (
    <section className="panel account-actions" aria-label="Account">
      <h2>Sign-in and account</h2>
      {user.id === me?.id ? (
        // One's own password is changed knowing the current one, in My account.
        <div className="account-action">
          <button type="button" className="secondary" onClick={() => void navigate(ACCOUNT_PLACE as never)}>
            Change your password
          </button>
          <p className="field-hint">In Settings → My account, with your current password.</p>
        </div>
      ) : (
        <Action label="Reset password" refusal={resetRefusal(user, me)} onClick={() => setOpen('reset')} />
      )}
      {me?.is_owner && me.id !== user.id ? (
        <Action label="Hand over ownership" refusal={handOverRefusal(user)} onClick={() => setOpen('owner')} />
      ) : null}
      <Action label="Remove from staff" refusal={removeRefusal(user, me)} onClick={() => setOpen('remove')} danger />
      {open === 'reset' ? <ResetDialog user={user} onClose={close} /> : null}
      {open === 'owner' ? (
        <HandOverDialog
          user={user}
          onClose={close}
          onDone={() => {
            close();
            onNote(`${user.display_name} is now the owner`);
          }}
        />
      ) : null}
      {open === 'remove' ? <RemoveDialog user={user} onClose={close} /> : null}
    </section>
  );
}

// The temporary password is made here and shown once, after the reset.
function ResetDialog({ user, onClose }: { user: User; onClose: () => void }) {
  const call = useCaller();
  const refresh = useRefreshUsers();
  const [temp] = useState(makeTemporaryPassword);
  const reset = useMutation({
    mutationFn: () => call('admin_reset_password', { user_id: user.id, temp } satisfies SessionArgs<'admin_reset_password'>),
    onSuccess: () => void refresh(),
  });
  if (reset.isSuccess) {
    return (
      <Dialog open onClose={onClose} title="Temporary password">
        <p className="dialog-text">Hand this password to {user.display_name}. It is shown only this once.</p>
        <p className="recovery-key" aria-label="Temporary password">
          {temp}
        </p>
        <p className="hint">They choose their own password when they next sign in.</p>
        <div className="dialog-actions">
          <button type="button" onClick={onClose} autoFocus>
            Done
          </button>
        </div>
      </Dialog>
    );
  }
  return (
    <ConfirmDialog
      open
      title={`Reset the password of ${user.display_name}?`}
      description="They get a temporary password and must choose their own at the next sign-in. Where they are signed in now, they are signed out."
      confirmLabel={reset.isPending ? 'Resetting…' : 'Reset password'}
      busy={reset.isPending}
      problem={reset.isError ? toApiError(reset.error).message : null}
      onConfirm={() => reset.mutate()}
      onCancel={onClose}
    />
  );
}

function RemoveDialog({ user, onClose }: { user: User; onClose: () => void }) {
  const call = useCaller();
  const refresh = useRefreshUsers();
  const navigate = useNavigate();
  const remove = useMutation({
    mutationFn: () => call('remove_user', { user_id: user.id } satisfies SessionArgs<'remove_user'>),
    onSuccess: async () => {
      onClose();
      await navigate({ to: '/staff' });
      await refresh();
    },
  });
  return (
    <ConfirmDialog
      open
      title={`Remove ${user.display_name}?`}
      description="They can no longer sign in. Their name stays on the work they did."
      confirmLabel={remove.isPending ? 'Removing…' : 'Remove'}
      danger
      busy={remove.isPending}
      problem={remove.isError ? toApiError(remove.error).message : null}
      onConfirm={() => remove.mutate()}
      onCancel={onClose}
    />
  );
}

function HandOverDialog({ user, onClose, onDone }: { user: User; onClose: () => void; onDone: () => void }) {
  const call = useCaller();
  const refresh = useRefreshUsers();
  const { dispatch } = useSession();
  const [password, setPassword] = useState('');
  const form = useFormProblems<'password'>([['Your password is wrong', 'password']]);
  const handOver = useMutation({
    mutationFn: async () => {
      await call('transfer_ownership', { to_user_id: user.id, password } satisfies SessionArgs<'transfer_ownership'>);
      // The session's own account is no longer the owner's.
      return call('me');
    },
    onSuccess: async (session) => {
      dispatch({ type: 'signed-in', session });
      await refresh();
      onDone();
    },
    onError: form.fail,
  });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    form.clear();
    handOver.mutate();
  };
  const body: ReactNode = (
    <form className="form" ref={form.root} onSubmit={submit}>
      <p className="dialog-text">
        {user.display_name} becomes the lab&apos;s owner. You stay an admin, and only the new owner can add, change or remove
        admins, or hand ownership on.
      </p>
      <PasswordField
        label="Your password"
        {...form.bind('password', password, setPassword)}
        autoComplete="current-password"
        autoFocus
      />
      <FormError message={form.general} />
      <div className="dialog-actions">
        <button type="button" className="secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" disabled={password === '' || handOver.isPending}>
          {handOver.isPending ? 'Handing over…' : 'Hand over ownership'}
        </button>
      </div>
    </form>
  );
  return (
    <Dialog open onClose={onClose} title={`Hand over ownership to ${user.display_name}?`}>
      {body}
    </Dialog>
  );
}
