// The query cache every screen reads through. Two error codes mean the same
// thing wherever they come from: "locked" puts the lock screen over the
// application, "unauthenticated" signs the user out. Other errors stay with
// the screen that made the call; an internal one also asks at once whether the
// start's data check has found damage (bootWatch.ts).
import { MutationCache, QueryCache, QueryClient } from '@tanstack/react-query';
import { toApiError } from '../bridge/apiError';
import { noteInternalError } from './bootWatch';

export type SessionEvent = 'locked' | 'unauthenticated';

export const FRESH_FOR_MS = 5000;

export function sessionEventOf(error: unknown): SessionEvent | null {
  const { code } = toApiError(error);
  return code === 'locked' || code === 'unauthenticated' ? code : null;
}

export function makeQueryClient(onSessionEvent: (event: SessionEvent) => void): QueryClient {
  const onError = (error: unknown) => {
    const event = sessionEventOf(error);
    if (event) onSessionEvent(event);
    noteInternalError(error);
  };
  return new QueryClient({
    queryCache: new QueryCache({ onError }),
    mutationCache: new MutationCache({ onError }),
    defaultOptions: {
      queries: { staleTime: FRESH_FOR_MS, retry: false, refetchOnWindowFocus: false },
      mutations: { retry: false },
    },
  });
}
