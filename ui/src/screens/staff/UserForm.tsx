// A staff member's account: name, sign-in name, roles, whether they may sign
// in, and for those who sign reports their qualification and registration
// number; a new account also gets its first password here. Saved with
// save_user; each refusal is shown beside the box it is about.
import { useMutation } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useId, useState, type FormEvent } from 'react';
import { useCaller, useSession } from '../../app/SessionContext';
import { useLeaveGuard } from '../../app/unsaved';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { useFormProblems } from '../../components/formProblems';
import { useSingleFlight } from '../../components/singleFlight';
import type { SessionArgs, User } from '../../generated/api';
import {
  makeTemporaryPassword,
  ROLES,
  rolesOf,
  signsReports,
  USER_MESSAGE_FIELDS,
  useRefreshUsers,
  type RoleName,
  type UserField,
} from './users';

interface Draft {
  display_name: string;
  username: string;
  roles: RoleName[];
  active: boolean;
  qualification: string;
  registration_no: string;
  password: string;
}

function draftOf(user: User | null): Draft {
  if (!user) {
    return {
      display_name: '',
      username: '',
      roles: [],
      active: true,
      qualification: '',
      registration_no: '',
      password: makeTemporaryPassword(),
    };
  }
  return {
    display_name: user.display_name,
    username: user.username,
    roles: rolesOf(user),
    active: user.active,
    qualification: user.qualification,
    registration_no: user.registration_no,
    password: '',
  };
}

const same = (a: Draft, b: Draft) =>
  (Object.keys(a) as (keyof Draft)[]).every((k) =>
    Array.isArray(a[k]) ? [...(a[k] as string[])].sort().join() === [...(b[k] as string[])].sort().join() : a[k] === b[k],
  );

interface Props {
  user: User | null;
  // What the page last did (a save, a hand-over), shown in the bar; the
  // next edit clears it.
  note: string | null;
  onEdited: () => void;
  onSaved: (id: string, note: string) => void;
}

export function UserForm({ user, note, onEdited, onSaved }: Props) {
  const call = useCaller();
  const navigate = useNavigate();
  const refresh = useRefreshUsers();
  const { state, dispatch } = useSession();
  const rolesId = useId();
  const [initial, setInitial] = useState(() => draftOf(user));
  const [draft, setDraft] = useState(initial);
  const form = useFormProblems<UserField>(USER_MESSAGE_FIELDS);
  const flight = useSingleFlight();
  const dirty = !same(draft, initial);
  const leave = useLeaveGuard(dirty);

  const save = useMutation({
    // The version is the latest read: the signature and the password
    // change it too, from beside this form.
    mutationFn: (d: Draft) =>
      call('save_user', {
        id: user ? [user.id, user.version] : null,
        input: {
          username: d.username,
          display_name: d.display_name,
          roles: d.roles,
          active: d.active,
          qualification: d.qualification,
          registration_no: d.registration_no,
          password: user ? null : d.password,
        },
      } satisfies SessionArgs<'save_user'>),
    onSuccess: async (id, saved) => {
      leave.allowNext();
      setInitial(saved);
      await refresh();
      // One's own account: the header and the menu follow.
      if (user && user.id === state.session?.user?.id) dispatch({ type: 'signed-in', session: await call('me') });
      onSaved(id, user ? 'Changes saved' : 'Staff member added');
    },
    onError: form.fail,
  });
  const conflict = save.isError && toApiError(save.error).code === 'conflict';

  const edit = <K extends keyof Draft>(key: K, value: Draft[K], field?: UserField) => {
    setDraft((d) => ({ ...d, [key]: value }));
    onEdited();
    form.edited(field);
  };
  // A text box of the draft whose problems are its own.
  const box = (key: 'display_name' | 'username' | 'password') => ({
    value: draft[key],
    problem: form.problems[key],
    onChange: (v: string) => edit(key, v, key),
  });
  const toggleRole = (role: RoleName, on: boolean) => {
    const roles = on ? [...draft.roles, role] : draft.roles.filter((r) => r !== role);
    edit('roles', roles, 'roles');
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    form.clear();
    void flight.run(() => save.mutateAsync(draft).catch(() => undefined));
  };
  const rolesProblem = form.problems.roles;

  return (
    <form className="user-form panel" ref={form.root} onSubmit={submit} aria-label={user ? 'Account' : 'New account'} noValidate>
      <Field
        label="Name"
        {...box('display_name')}
        hint="As printed on reports"
        width="medium"
      />
      {user ? (
        <p className="field-hint">
          Signs in as <span className="code">{user.username}</span>
        </p>
      ) : (
        <Field
          label="Username"
          {...box('username')}
          hint="3–32 letters, digits, . or _"
          autoComplete="off"
          spellCheck={false}
          width="short"
        />
      )}
      <fieldset className="roles" aria-describedby={`${rolesId}-note`}>
        <legend>Roles</legend>
        {ROLES.map(([name, label, what], i) => (
          <label key={name} className="tick">
            <input
              type="checkbox"
              checked={draft.roles.includes(name)}
              onChange={(e) => toggleRole(name, e.target.checked)}
              aria-invalid={rolesProblem && i === 0 ? true : undefined}
            />
            <span>
              {label}
              <span className="role-what"> — {what}</span>
            </span>
          </label>
        ))}
        <p id={`${rolesId}-note`} className={rolesProblem ? 'field-problem' : 'field-hint'} role={rolesProblem ? 'alert' : undefined}>
          {rolesProblem ?? 'Tick every role the person works in.'}
        </p>
      </fieldset>
      {user ? (
        <label className="tick">
          <input type="checkbox" checked={draft.active} onChange={(e) => edit('active', e.target.checked, 'roles')} />
          <span>Active: may sign in</span>
        </label>
      ) : null}
      {signsReports(draft.roles) ? (
        <div className="field-row">
          <Field
            label="Qualification"
            value={draft.qualification}
            onChange={(v) => edit('qualification', v)}
            hint="Printed under the signature, e.g. MD (Pathology)"
          />
          <Field
            label="Registration number"
            value={draft.registration_no}
            onChange={(v) => edit('registration_no', v)}
            hint="Medical council registration"
          />
        </div>
      ) : null}
      {user ? null : (
        <Field
          label="First password"
          {...box('password')}
          hint="Hand it to them with their username; they choose their own at the first sign-in."
          autoComplete="off"
          spellCheck={false}
          width="medium"
          className="code"
        />
      )}
      <div className="action-bar">
        <FormError message={form.general} />
        {conflict ? (
          <button type="button" className="secondary" onClick={() => void refresh()}>
            Reload
          </button>
        ) : null}
        {note ? <span role="status">{note}</span> : dirty ? <span className="hint">Unsaved changes</span> : null}
        <button type="button" className="secondary" onClick={() => void navigate({ to: '/staff' })}>
          {user ? 'Back to staff' : 'Cancel'}
        </button>
        <button type="submit" disabled={flight.busy}>
          {flight.busy ? 'Saving…' : user ? 'Save changes' : 'Add staff member'}
        </button>
      </div>
      {leave.prompt}
    </form>
  );
}
