// Staff: every account of the lab, disabled ones included, with its roles,
// whether it may sign in and when it last did. A name opens the person's
// page; "Add staff member" opens an empty one.
import { useNavigate } from '@tanstack/react-router';
import { formatLabDateTime } from '../../app/labTime';
import { useSession } from '../../app/SessionContext';
import { ColumnHeads } from '../../components/ColumnHeads';
import { QueryError } from '../../components/Field';
import { roleLabel, useUsers } from './users';
import './staff.css';

export const NEW_USER_PATH = '/staff/new';

export function StaffScreen() {
  const users = useUsers();
  const navigate = useNavigate();
  const { state } = useSession();
  const me = state.session?.user?.id;
  return (
    <section className="staff" aria-label="Staff">
      <div className="screen-heading">
        <h1>Staff</h1>
        <button type="button" onClick={() => void navigate({ to: NEW_USER_PATH })}>
          Add staff member
        </button>
      </div>
      <QueryError error={users.error} />
      {users.isPending ? <p className="hint">Loading staff…</p> : null}
      {users.data ? (
        <table className="data-table">
          <ColumnHeads labels={['Name', 'Username', 'Roles', 'State', 'Last sign-in']} />
          <tbody>
            {users.data.map((u) => (
              <tr key={u.id} className={u.active ? undefined : 'inactive'}>
                <td>
                  <button type="button" className="link" onClick={() => void navigate({ to: `/staff/${u.id}` })}>
                    {u.display_name}
                  </button>
                  {u.is_owner ? <span className="badge">Owner</span> : null}
                  {u.id === me ? <span className="badge quiet">You</span> : null}
                </td>
                <td className="code">{u.username}</td>
                <td>{[u.role, ...u.extra_roles].map(roleLabel).join(', ')}</td>
                <td>{u.active ? (u.must_change_pw ? 'Active · must choose a password' : 'Active') : 'Disabled'}</td>
                <td>{u.last_login_at === null ? 'Never' : formatLabDateTime(u.last_login_at)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </section>
  );
}
