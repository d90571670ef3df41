// Settings → My account, for every signed-in user: who they are signed in
// as, their own password, and their own signature (upload, draw, remove),
// which a user may change without any admin right.
import { useSession } from '../../app/SessionContext';
import { SignatureCard } from '../staff/SignatureCard';
import { roleLabel } from '../staff/users';
import '../staff/staff.css';
import { OwnPasswordForm } from './OwnPasswordForm';

export function MyAccountSection() {
  const { state } = useSession();
  const me = state.session?.user;
  if (!me) return null;
  const roles = [me.role, ...me.extra_roles].map(roleLabel).join(', ');
  return (
    <div className="my-account">
      <section className="panel" aria-label="Signed in as">
        <h2>{me.display_name}</h2>
        <p className="hint">
          Signed in as {me.username} · {roles}
          {me.is_owner ? ' · Owner of the lab' : ''}
        </p>
      </section>
      <div className="my-account-grid">
        <OwnPasswordForm />
        <SignatureCard user={me} />
      </div>
    </div>
  );
}
