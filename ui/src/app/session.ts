// Who is signed in, and whether the screen is locked. The sign-in, password
// change and lock screens drive it; the query cache reports session events
// ("locked", "unauthenticated") into it.
import type { SessionEvent } from './queryClient';

// The account as the back end sends it.
export interface User {
  id: string;
  username: string;
  display_name: string;
  role: string;
  extra_roles: string[];
  active: boolean;
  must_change_pw: boolean;
  qualification: string;
  registration_no: string;
  has_signature: boolean;
  version: number;
  is_owner: boolean;
  last_login_at: number | null;
}

// The answer of login, unlock and me.
export interface Session {
  token: string;
  user?: User;
  permissions?: string[];
  lab_name?: string;
}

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
