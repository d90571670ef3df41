import { QueryClientProvider, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useReducer, useState } from 'react';
import { invoke, sessionCaller } from '../bridge/invoke';
import { DIALOG_HOST_ID } from '../components/Dialog';
import { AppFrame } from './AppFrame';
import { LockScreen } from '../screens/LockScreen';
import { PasswordChangeScreen } from '../screens/PasswordChangeScreen';
import { RecoveryKeyScreen } from '../screens/RecoveryKeyScreen';
import { RestoreScreen } from '../screens/RestoreScreen';
import { SetupScreen, type SetupDone } from '../screens/SetupScreen';
import { SignInScreen } from '../screens/SignInScreen';
import { runBootSequence } from '../app/boot';
import { useLateBootError } from '../app/bootWatch';
import { useIdleLock, useIdleMinutes } from '../app/idleLock';
import { makeQueryClient } from '../app/queryClient';
import { sessionReducer, signedOut, type Session } from '../app/session';
import { SessionContext, useCaller, useSession } from '../app/SessionContext';
import { BootErrorScreen, StartingScreen } from '../app/StartScreens';

export const BOOT_QUERY_KEY = ['boot'];

type SetupStep = { kind: 'form' } | { kind: 'restore' } | ({ kind: 'recovery' } & SetupDone);

// First-run setup, or a restore from a backup, then the recovery key.
function FirstRun({ onFinished }: { onFinished: (username: string) => void }) {
  const [step, setStep] = useState<SetupStep>({ kind: 'form' });
  if (step.kind === 'restore') return <RestoreScreen onBack={() => setStep({ kind: 'form' })} />;
  if (step.kind === 'recovery') {
    return <RecoveryKeyScreen recoveryKey={step.recoveryKey} labName={step.labName} onContinue={() => onFinished(step.username)} />;
  }
  return (
    <SetupScreen
      onDone={(done) => setStep({ kind: 'recovery', ...done })}
      onRestore={() => setStep({ kind: 'restore' })}
    />
  );
}

// The signed-in application with its lock.
function SignedIn({ session }: { session: Session }) {
  const { state, dispatch } = useSession();
  const call = useCaller();
  const signIn = useCallback((s: Session) => dispatch({ type: 'signed-in', session: s }), [dispatch]);
  const signOut = useCallback(() => dispatch({ type: 'signed-out' }), [dispatch]);
  const lock = useCallback(() => {
    dispatch({ type: 'locked' });
    call('lock').catch(() => undefined);
  }, [call, dispatch]);
  const mustChange = session.user?.must_change_pw === true;
  const minutes = useIdleMinutes(call, !mustChange);
  useIdleLock(!state.locked && !mustChange, minutes, lock);
  const logout = useCallback(() => {
    void sessionCaller(session.token)('logout').catch(() => undefined);
    signOut();
  }, [session.token, signOut]);

  // A "locked" answer puts the lock screen over whatever is showing, the
  // password change included: unlocking is the only way back to it.
  return (
    <>
      <div inert={state.locked ? true : undefined}>
        {mustChange ? (
          <PasswordChangeScreen session={session} onChanged={signIn} onSignOut={logout} />
        ) : (
          <AppFrame onLock={lock} onSignOut={logout} />
        )}
        <div id={DIALOG_HOST_ID} />
      </div>
      {state.locked ? <LockScreen session={session} onUnlocked={signIn} onSignedOut={signOut} /> : null}
    </>
  );
}

function Start() {
  const { state, dispatch } = useSession();
  const client = useQueryClient();
  // The owner's name from first-run setup, filled in on the sign-in screen.
  const [newOwner, setNewOwner] = useState('');
  const boot = useQuery({ queryKey: BOOT_QUERY_KEY, queryFn: () => runBootSequence(invoke), staleTime: Infinity });
  const finding = useLateBootError(boot.data?.kind === 'ready');
  if (boot.isPending || !boot.data) return <StartingScreen />;
  const outcome = boot.data;
  if (outcome.kind === 'error') return <BootErrorScreen error={outcome.error} />;
  if (finding) return <BootErrorScreen error={finding} />;
  // Setup over, the start runs again from the beginning.
  if (outcome.status.needs_setup) {
    return (
      <FirstRun
        onFinished={(username) => {
          setNewOwner(username);
          void client.resetQueries({ queryKey: BOOT_QUERY_KEY });
        }}
      />
    );
  }
  if (!state.session) {
    return <SignInScreen status={outcome.status} username={newOwner} onSignedIn={(s) => dispatch({ type: 'signed-in', session: s })} />;
  }
  return <SignedIn session={state.session} />;
}

export function App() {
  const [state, dispatch] = useReducer(sessionReducer, signedOut);
  const [client] = useState(() => makeQueryClient((event) => dispatch({ type: event })));
  return (
    <QueryClientProvider client={client}>
      <SessionContext.Provider value={{ state, dispatch }}>
        <Start />
      </SessionContext.Provider>
    </QueryClientProvider>
  );
}
