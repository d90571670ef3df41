import { QueryClientProvider, useQuery } from '@tanstack/react-query';
import { useReducer, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { runBootSequence } from './boot';
import { makeQueryClient } from './queryClient';
import { sessionReducer, signedOut } from './session';
import { SessionContext, useSession } from './SessionContext';
import { BootErrorScreen, SetupPlaceholder, SignInPlaceholder, StartingScreen } from './StartScreens';

export const BOOT_QUERY_KEY = ['boot'];

function Start() {
  const { state } = useSession();
  const boot = useQuery({ queryKey: BOOT_QUERY_KEY, queryFn: () => runBootSequence(invoke), staleTime: Infinity });
  if (boot.isPending || !boot.data) return <StartingScreen />;
  const outcome = boot.data;
  if (outcome.kind === 'error') return <BootErrorScreen error={outcome.error} />;
  if (outcome.status.needs_setup) return <SetupPlaceholder />;
  if (!state.session) return <SignInPlaceholder status={outcome.status} />;
  return (
    <main className="centered">
      <p>Signed in{state.locked ? ' (locked)' : ''}</p>
    </main>
  );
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
