// Who is signed in, and whether the screen is locked. The sign-in, password
// change and lock screens drive it; the query cache reports session events
// ("locked", "unauthenticated") into it.
import type { Session as SessionAnswer, User } from '../generated/api';
import type { SessionEvent } from './queryClient';

// The account as the back end sends it.
export type { User };

// The answer of login, unlock and me, as the screens hold it: only the token
// is certain before the first answer is in.
export type Session = Pick<SessionAnswer, 'token'> & Partial<Omit<SessionAnswer, 'token'>>;

export interface SessionState {
  session: Session | null;
  locked: boolean;
}

export type SessionAction =
  | { type: 'signed-in'; session: Session }
  | { type: 'signed-out' }
  | { type: 'unlocked' }
  | { type: SessionEvent };

export const signedOut: SessionState = { session: null, locked: false };

export function sessionReducer(state: SessionState, action: SessionAction): SessionState {
  switch (action.type) {
    case 'signed-in':
      return { session: action.session, locked: false };
    case 'signed-out':
    case 'unauthenticated':
      return signedOut;
    case 'locked':
      // Only a signed-in screen can be locked; the session stays.
      return state.session ? { ...state, locked: true } : state;
    case 'unlocked':
      return { ...state, locked: false };
  }
}

export function hasPermission(session: Session | null, permission: string): boolean {
  return session?.permissions?.includes(permission) ?? false;
}
