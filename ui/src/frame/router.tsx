// The signed-in application's router. Addresses live in memory, not in the
// page's own address: the desktop window serves its pages from a fixed
// asset table and the headless address carries the bridge key in its
// fragment, so neither may change. A reload starts at sign-in anyway (the
// session is not kept), and back and forward work within the history kept
// here (Alt+Left, Alt+Right, and the browser's Back through browserBack.ts).
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Navigate,
  type AnyRoute,
  type HistoryLocation,
  type RouterHistory,
} from '@tanstack/react-router';
import { useEffect, type ReactNode } from 'react';
import { useFrameActions } from '../app/frameActions';
import { SCREENS, mayOpen, menuScreens, type ScreenEntry } from './screens';
import { useSession } from '../app/SessionContext';

export const SIGN_OUT_PATH = '/sign-out';
export const NO_PERMISSION = "You don't have permission to open this screen.";
export const NO_SCREENS = 'Your account has no screens yet. Ask an admin to give you a role.';

// The first screen of the menu.
function Home() {
  const { state } = useSession();
  const first = menuScreens(state.session)[0];
  if (!first) return <p className="hint">{NO_SCREENS}</p>;
  return <Navigate to={first.path} replace />;
}

// Reached only through navigation, so that every screen with unsaved edits
// is asked first.
function SignOut() {
  const { signOut } = useFrameActions();
  useEffect(() => signOut(), [signOut]);
  return null;
}

function guarded(screen: ScreenEntry): () => ReactNode {
  const Screen = screen.component;
  return function Guarded() {
    const { state } = useSession();
    if (!mayOpen(state.session, screen)) return <p className="form-error">{NO_PERMISSION}</p>;
    return <Screen />;
  };
}

// A memory history whose back, forward and go ask the screens first, as a
// move through the menu does: the library's memory history consults
// blockers for new entries only, so a screen with unsaved edits would be
// left by Back without a word.
export function guardedMemoryHistory(start: string): RouterHistory {
  const history = createMemoryHistory({ initialEntries: [start] });
  const go = history.go.bind(history);
  // Each entry's location by its index, to show the screens where a step lands.
  const seen = new Map<number, HistoryLocation>();
  const note = () => seen.set(history.location.state.__TSR_index, history.location);
  note();
  history.subscribe(note);
  const step = (delta: number) => {
    const from = history.location.state.__TSR_index;
    const to = Math.min(Math.max(from + delta, 0), history.length - 1);
    const next = seen.get(to);
    if (to === from || !next) return;
    const current = history.location;
    const action = delta === -1 ? 'BACK' : delta === 1 ? 'FORWARD' : 'GO';
    void (async () => {
      for (const blocker of history._getBlockers()) {
        if (await blocker.blockerFn({ currentLocation: current, nextLocation: next, action })) return;
      }
      // The user may have moved on while being asked.
      if (history.location === current) go(to - from, { ignoreBlocker: true });
    })();
  };
  history.back = () => step(-1);
  history.forward = () => step(1);
  history.go = (delta: number) => step(delta);
  return history;
}

export function createAppRouter(frame: () => ReactNode, screens: ScreenEntry[] = SCREENS, start = '/') {
  const root = createRootRoute({ component: frame });
  const children: AnyRoute[] = [
    createRoute({ getParentRoute: () => root, path: '/', component: Home }),
    createRoute({ getParentRoute: () => root, path: SIGN_OUT_PATH, component: SignOut }),
    ...screens.map((s) => createRoute({ getParentRoute: () => root, path: s.path, component: guarded(s) })),
  ];
  return createRouter({
    routeTree: root.addChildren(children),
    history: guardedMemoryHistory(start),
    defaultNotFoundComponent: () => <p className="form-error">This page does not exist.</p>,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;
