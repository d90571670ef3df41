// The browser's Back button moves through the application's screens instead
// of leaving the page (which would drop the session and any unsaved edits).
// The page's address never changes (router.tsx), so the browser holds one
// entry of the application's own above the page's first: Back lands on the
// first, the entry is put back at once, and the screens step back (or stay,
// with nothing behind them, or when the user chooses to stay with unsaved
// edits). Forward is the application's Alt+Right.
const TOP = 'dvScreens';

let onBack: (() => void) | null = null;

// What Back does now; answers the function that withdraws it.
export function setBackHandler(handler: () => void): () => void {
  onBack = handler;
  return () => {
    if (onBack === handler) onBack = null;
  };
}

const isTop = (state: unknown) => typeof state === 'object' && state !== null && (state as Record<string, unknown>)[TOP] === true;

// The entry is made at the user's first key or click: browsers pass over
// entries that a page made before anyone used it.
export function keepBackInApp(win: Window = window): () => void {
  const history = win.history;
  const arm = () => {
    win.removeEventListener('pointerdown', arm, true);
    win.removeEventListener('keydown', arm, true);
    try {
      // After a reload the browser still stands on the entry made before it.
      if (!isTop(history.state)) history.pushState({ [TOP]: true }, '');
    } catch {
      // A shell that keeps no entries: its Back cannot leave the page either.
    }
  };
  win.addEventListener('pointerdown', arm, true);
  win.addEventListener('keydown', arm, true);
  const onPop = (event: PopStateEvent) => {
    if (isTop(event.state)) return;
    try {
      history.pushState({ [TOP]: true }, '');
    } catch {
      return;
    }
    onBack?.();
  };
  win.addEventListener('popstate', onPop);
  return () => {
    win.removeEventListener('pointerdown', arm, true);
    win.removeEventListener('keydown', arm, true);
    win.removeEventListener('popstate', onPop);
  };
}
