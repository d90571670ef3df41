import { createContext, useContext, useMemo, type Dispatch } from 'react';
import { invoke, invokeBlob, sessionBlobCaller, sessionCaller, type BlobCaller, type Caller } from '../bridge/invoke';
import type { SessionAction, SessionState } from './session';

interface SessionContextValue {
  state: SessionState;
  dispatch: Dispatch<SessionAction>;
}

export const SessionContext = createContext<SessionContextValue | null>(null);

export function useSession(): SessionContextValue {
  const value = useContext(SessionContext);
  if (!value) throw new Error('useSession outside the application');
  return value;
}

// The caller screens use once signed in: every call carries the token.
export function useCaller(): Caller {
  const { state } = useSession();
  const token = state.session?.token;
  return useMemo(() => (token ? sessionCaller(token) : invoke), [token]);
}

// The same, answered with the value's JSON as a Blob (see BlobCaller).
export function useBlobCaller(): BlobCaller {
  const { state } = useSession();
  const token = state.session?.token;
  return useMemo(() => (token ? sessionBlobCaller(token) : invokeBlob), [token]);
}
