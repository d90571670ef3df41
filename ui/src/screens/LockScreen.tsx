// Over the application while the session is locked: the signed-in user's
// password reopens it. A wrong password keeps the lock (the session ends by
// itself after too many); a session that is gone signs out.
import { useState, type FormEvent } from 'react';
import type { Session } from '../app/session';
import { toApiError } from '../bridge/apiError';
import { sessionCaller } from '../bridge/invoke';
import { FormError } from '../components/Field';
import { PasswordField } from '../components/PasswordField';
import { Logo } from '../app/StartScreens';
import type { SessionArgs } from '../generated/api';

export const WRONG_PASSWORD = 'Wrong password';

export function LockScreen({
  session,
  onUnlocked,
  onSignedOut,
}: {
  session: Session;
  onUnlocked: (s: Session) => void;
  onSignedOut: () => void;
}) {
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Not through the query cache: "Wrong password" arrives as code
  // "unauthenticated" too, and must not sign the user out.
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      onUnlocked(await sessionCaller(session.token)('unlock', { password } satisfies SessionArgs<'unlock'>));
    } catch (e) {
      const apiError = toApiError(e);
      if (apiError.code === 'unauthenticated' && apiError.message !== WRONG_PASSWORD) {
        onSignedOut();
        return;
      }
      setError(apiError.message);
      setPassword('');
    } finally {
      setBusy(false);
    }
  };
  const someoneElse = () => {
    void sessionCaller(session.token)('logout').catch(() => undefined);
    onSignedOut();
  };
  return (
    <div className="overlay lock-screen" role="dialog" aria-modal="true" aria-labelledby="lock-heading">
      <form className="card form" onSubmit={submit}>
        <Logo />
        <h1 id="lock-heading">Screen locked</h1>
        <p className="hint">Signed in as {session.user?.display_name ?? ''}</p>
        <PasswordField label="Password" value={password} onChange={setPassword} autoComplete="current-password" autoFocus />
        <button type="submit" disabled={password === '' || busy}>
          Unlock
        </button>
        <FormError message={error} />
        <button type="button" className="link" onClick={someoneElse}>
          Sign in as someone else
        </button>
      </form>
    </div>
  );
}
