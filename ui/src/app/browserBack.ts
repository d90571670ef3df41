// The browser's Back button moves through the application's screens instead
// of leaving the page (which would drop the session and any unsaved edits).
// The page's address never changes (router.tsx), so the browser holds a few
// entries of the application's own above the page's first: Back lands on
// one of them, the entries above it are put back at once, and the screens
// step back as many times (or stay, with nothing behind them, or when the
// user chooses to stay with unsaved edits). Several entries, so that Back
// pressed again before they are put back still stays in the page. Forward is
// the application's Alt+Right.
const MARK = 'dvScreens';
const DEPTH = 3;

let onBack: ((steps: number) => void) | null = null;

// What Back does now; answers the function that withdraws it.
export function setBackHandler(handler: (steps: number) => void): () => void {
  onBack = handler;
  return () => {
    if (onBack === handler) onBack = null;
  };
}

// 1 … DEPTH for the application's entries, 0 for any other.
function level(state: unknown): number {
  const n = typeof state === 'object' && state !== null ? (state as Record<string, unknown>)[MARK] : undefined;
  return typeof n === 'number' && Number.isInteger(n) && n >= 1 && n <= DEPTH ? n : 0;
}

// The entries are made at the user's first key or click: browsers pass over
// entries that a page made before anyone used it.
export function keepBackInApp(win: Window = window): () => void {
  const history = win.history;
  const refill = (from: number) => {
    for (let n = from + 1; n <= DEPTH; n++) history.pushState({ [MARK]: n }, '');
  };
  const arm = () => {
    win.removeEventListener('pointerdown', arm, true);
    win.removeEventListener('keydown', arm, true);
    try {
      // After a reload the browser still stands on an entry made before it.
      refill(level(history.state));
    } catch {
      // A shell that keeps no entries: its Back cannot leave the page either.
    }
  };
  win.addEventListener('pointerdown', arm, true);
  win.addEventListener('keydown', arm, true);
  const onPop = (event: PopStateEvent) => {
    const at = level(event.state);
    if (at === DEPTH) return;
    try {
      refill(at);
    } catch {
      return;
    }
    onBack?.(DEPTH - at);
  };
  win.addEventListener('popstate', onPop);
  return () => {
    win.removeEventListener('pointerdown', arm, true);
    win.removeEventListener('keydown', arm, true);
    win.removeEventListener('popstate', onPop);
  };
}
