// One request at a time for a button that creates something. A query
// library's pending flag reaches the screen a moment after the press, so a
// double click (or a held Enter) could send a second request before the
// button is drawn disabled; the flag here is set at once.
//
//   const flight = useSingleFlight();
//   <button disabled={flight.busy} onClick={() => void flight.run(save)}>…
import { useCallback, useRef, useState } from 'react';

export interface SingleFlight {
  busy: boolean;
  // Runs the action unless one is under way; answers undefined when it did not run.
  run: <T>(action: () => Promise<T>) => Promise<T | undefined>;
}

export function useSingleFlight(): SingleFlight {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async <T>(action: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    try {
      return await action();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, run };
}
