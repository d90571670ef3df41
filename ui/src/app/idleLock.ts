// Locking the screen of a signed-in session: after the lab's idle minutes
// without a key press or pointer movement, and at once on the lock shortcut
// (Ctrl+L, or Cmd+L on a Mac).
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import type { Caller } from '../bridge/invoke';
import { settingsQuery } from '../settings/settingsQuery';

export const DEFAULT_IDLE_MINUTES = 5;
const ACTIVITY_EVENTS = ['keydown', 'mousedown', 'mousemove', 'wheel', 'touchstart'] as const;

export function isLockShortcut(e: KeyboardEvent): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'l';
}

// The lab's setting, or the default while it cannot be read.
export function useIdleMinutes(call: Caller, enabled: boolean): number {
  const settings = useQuery({ ...settingsQuery(call), enabled });
  const minutes = settings.data?.idle_minutes;
  return typeof minutes === 'number' && minutes > 0 ? minutes : DEFAULT_IDLE_MINUTES;
}

// Calls lock() once the page has been idle for `minutes`, or on the shortcut;
// nothing runs while `active` is false (signed out, or already locked).
export function useIdleLock(active: boolean, minutes: number, lock: () => void, target: Window = window): void {
  const lockRef = useRef(lock);
  lockRef.current = lock;
  useEffect(() => {
    if (!active) return undefined;
    let timer = target.setTimeout(() => lockRef.current(), minutes * 60000);
    const restart = () => {
      target.clearTimeout(timer);
      timer = target.setTimeout(() => lockRef.current(), minutes * 60000);
    };
    const onKey = (e: KeyboardEvent) => {
      if (isLockShortcut(e)) {
        e.preventDefault();
        lockRef.current();
      }
    };
    for (const name of ACTIVITY_EVENTS) target.addEventListener(name, restart, { passive: true });
    target.addEventListener('keydown', onKey);
    return () => {
      target.clearTimeout(timer);
      for (const name of ACTIVITY_EVENTS) target.removeEventListener(name, restart);
      target.removeEventListener('keydown', onKey);
    };
  }, [active, minutes, target]);
}
