// One staff member's page (/staff/<id>), or an empty one for a new account
// (/staff/new): the account form, and once the account exists its signature
// and what an admin may do to it.
import { useNavigate, useParams } from '@tanstack/react-router';
import { useState } from 'react';
import { toApiError } from '../../bridge/apiError';
import { AccountActions } from './AccountActions';
import { SignatureCard } from './SignatureCard';
import { UserForm } from './UserForm';
import { useUsers } from './users';
import './staff.css';

export function UserPage() {
  const { userId } = useParams({ strict: false }) as { userId?: string };
  const navigate = useNavigate();
  const users = useUsers();
  // What the last action did; kept here, as the form is made anew after each save.
  const [note, setNote] = useState<string | null>(null);
  const isNew = userId === 'new';
  const user = isNew ? null : users.data?.find((u) => u.id === userId);

  const back = (
    <button type="button" className="link back" onClick={() => void navigate({ to: '/staff' })}>
      ‹ Staff
    </button>
  );
  if (!isNew && user === undefined) {
    return (
      <section className="user-page">
        {back}
        {users.error ? <p className="form-error">{toApiError(users.error).message}</p> : null}
        {users.isPending ? <p className="hint">Loading…</p> : <p className="hint">This account is not on the staff list.</p>}
      </section>
    );
  }
  if (user === undefined) return null;
  return (
    <section className="user-page" aria-label={user ? user.display_name : 'Add staff member'}>
      {back}
      <h1>{user ? user.display_name : 'Add staff member'}</h1>
      <div className="user-page-grid">
        <UserForm
          key={user ? user.id : 'new'}
          user={user}
          note={note}
          onEdited={() => setNote(null)}
          onSaved={(id, done) => {
            setNote(done);
            if (isNew) void navigate({ to: `/staff/${id}`, replace: true });
          }}
        />
        {user ? (
          <div className="user-side">
            <SignatureCard user={user} />
            <AccountActions user={user} onNote={setNote} />
          </div>
        ) : null}
      </div>
    </section>
  );
}
