// Leaving edits that are not saved asks first: a move to another screen (or
// section, or sign-out, or back) through the router is held until the user
// answers, and so is an action inside the screen that would drop the edits
// (an editor's Cancel), through confirmThen. A reload or a closed tab gets
// the browser's own leave prompt.
//
//   const leave = useLeaveGuard(dirty);
//   … <button onClick={() => leave.confirmThen(close)}>Cancel</button> … {leave.prompt}
import { useBlocker } from '@tanstack/react-router';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ConfirmDialog } from '../components/Dialog';

export const LEAVE_TITLE = 'Leave without saving?';
export const LEAVE_TEXT = 'The changes you made here are not saved yet. If you leave, they are lost.';
export const STAY = 'Stay';
export const LEAVE = 'Leave without saving';

export interface LeaveGuard {
  confirmThen: (action: () => void) => void;
  // Lets the next move pass without asking: after a save, before the
  // screen itself moves on.
  allowNext: () => void;
  prompt: ReactNode;
}

// `keeps` tells a move that does not leave the edits behind (Lab settings'
// sections share one record); such moves are never held.
export function useLeaveGuard(dirty: boolean, keeps?: (from: string, to: string) => boolean): LeaveGuard {
  // Read when a move starts, which may be before the next render.
  const holding = useRef(dirty);
  holding.current = dirty;
  const blocker = useBlocker({
    shouldBlockFn: ({ current, next }) => holding.current && !(keeps?.(current.pathname, next.pathname) ?? false),
    enableBeforeUnload: false,
    withResolver: true,
  });
  // The memory history installs no unload handler of its own.
  useEffect(() => {
    const onUnload = (event: BeforeUnloadEvent) => {
      if (!holding.current) return;
      event.preventDefault();
      // Engines that predate preventDefault here ask when a text is set.
      event.returnValue = LEAVE_TEXT;
    };
    window.addEventListener('beforeunload', onUnload);
    return () => window.removeEventListener('beforeunload', onUnload);
  }, []);
  const [pending, setPending] = useState<(() => void) | null>(null);
  const confirmThen = useCallback(
    (action: () => void) => {
      if (dirty) setPending(() => action);
      else action();
    },
    [dirty],
  );
  const asking = blocker.status === 'blocked' || pending !== null;
  const stay = () => {
    if (blocker.status === 'blocked') blocker.reset();
    setPending(null);
  };
  const leave = () => {
    if (blocker.status === 'blocked') blocker.proceed();
    const action = pending;
    setPending(null);
    action?.();
  };
  const prompt = (
    <ConfirmDialog
      open={asking}
      title={LEAVE_TITLE}
      description={LEAVE_TEXT}
      cancelLabel={STAY}
      confirmLabel={LEAVE}
      danger
      onConfirm={leave}
      onCancel={stay}
    />
  );
  const allowNext = useCallback(() => {
    holding.current = false;
  }, []);
  return { confirmThen, allowNext, prompt };
}
