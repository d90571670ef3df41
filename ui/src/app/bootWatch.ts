// The program checks the whole data file beside the running application,
// after the start. When that check finds damage, every command answers the
// boot error from then on, for good. The page asks for it now and then (and
// at once after an internal error) and then shows the boot-error screen, as
// after a failed start.
import { useEffect, useState } from 'react';
import { toApiError, type ApiError } from '../bridge/apiError';
import { invoke, type Caller } from '../bridge/invoke';

export const BOOT_WATCH_MS = 5000;

const listeners = new Set<() => void>();

// Any call that failed with the code "internal" may be the check's finding.
export function noteInternalError(error: unknown): void {
  if (toApiError(error).code !== 'internal') return;
  for (const listener of listeners) listener();
}

export function useLateBootError(active: boolean, call: Caller = invoke, everyMs = BOOT_WATCH_MS): ApiError | null {
  const [finding, setFinding] = useState<ApiError | null>(null);
  useEffect(() => {
    if (!active || finding) return undefined;
    let asking = false;
    const ask = () => {
      if (asking) return;
      asking = true;
      call('boot_error')
        .then((error) => {
          if (error !== null) setFinding(toApiError(error));
        })
        // The bridge is briefly away during a restart: ask again next time.
        .catch(() => undefined)
        .finally(() => {
          asking = false;
        });
    };
    const timer = setInterval(ask, everyMs);
    listeners.add(ask);
    return () => {
      clearInterval(timer);
      listeners.delete(ask);
    };
  }, [active, finding, call, everyMs]);
  return finding;
}
