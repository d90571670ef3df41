// What the frame around the screens offers them: signing out (after every
// screen with unsaved edits agreed) and locking.
import { createContext, useContext } from 'react';

export interface FrameActions {
  signOut: () => void;
  lock: () => void;
}

export const FrameActionsContext = createContext<FrameActions | null>(null);

export function useFrameActions(): FrameActions {
  const value = useContext(FrameActionsContext);
  if (!value) throw new Error('useFrameActions outside the application frame');
  return value;
}
