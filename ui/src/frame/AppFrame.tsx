// The application's frame: the lab's name, the user with the lock and
// sign-out buttons, and the menu stay in place; only the screen below them
// scrolls. The screens and the menu come from SCREENS (app/screens.ts).
import { Outlet, RouterProvider, useNavigate, useRouter, useRouterState } from '@tanstack/react-router';
import { useEffect, useMemo, useRef, useState } from 'react';
import { setBackHandler } from '../app/browserBack';
import { FrameActionsContext, useFrameActions } from '../app/frameActions';
import { createAppRouter, SIGN_OUT_PATH } from './router';
import { menuEntryOf, menuScreens } from './screens';
import { useSession } from '../app/SessionContext';
import { Logo } from '../app/StartScreens';
import { BackupBanners } from '../screens/backup/BackupBanners';

export function AppFrame({ onLock, onSignOut }: { onLock: () => void; onSignOut: () => void }) {
  const [router] = useState(() => createAppRouter(FrameLayout));
  const actions = useMemo(() => ({ signOut: onSignOut, lock: onLock }), [onSignOut, onLock]);
  return (
    <FrameActionsContext.Provider value={actions}>
      <RouterProvider router={router} />
    </FrameActionsContext.Provider>
  );
}

const FIELD = 'input:not([type=hidden]):not([type=file]):not([disabled]), select:not([disabled]), textarea:not([disabled])';
// What a screen marks as the first thing the user does there, when that is
// not simply its first field (the order page's next step, the result
// sheet's first empty value, the labels offered right after booking).
const START = '[data-start-focus]';

// A screen just opened starts at its top with its marked start, or else its
// first field, focused; it may only appear once the screen's data has come,
// so this waits a little, and gives up as soon as the user moves the focus
// themselves. Choosing the screen shown from the menu starts it again
// (`visit` changes), so the board's scan box is ready however one returns.
function useScreenStart(main: React.RefObject<HTMLElement | null>, pathname: string, visit: number) {
  useEffect(() => {
    const area = main.current;
    if (!area) return;
    area.scrollTop = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let tries = 60;
    const startFocus = document.activeElement;
    const attempt = () => {
      if (document.activeElement !== startFocus && area.contains(document.activeElement)) return;
      const field = area.querySelector<HTMLElement>(START) ?? area.querySelector<HTMLElement>(FIELD);
      if (field) field.focus();
      else if (--tries > 0) timer = setTimeout(attempt, 25);
    };
    attempt();
    return () => clearTimeout(timer);
  }, [main, pathname, visit]);
}

function FrameLayout() {
  const { state } = useSession();
  const { lock } = useFrameActions();
  const router = useRouter();
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  // The address of the screen drawn: while a move is under way, the old
  // screen is still the one shown.
  const shownPath = useRouterState({ select: (s) => s.resolvedLocation?.pathname ?? '' });
  const main = useRef<HTMLElement>(null);
  const session = state.session;
  const menu = menuScreens(session);
  const current = menuEntryOf(pathname, menu);
  const [visit, setVisit] = useState(0);
  useScreenStart(main, shownPath, visit);

  // The browser's Back steps through the screens too.
  useEffect(() => setBackHandler((steps) => router.history.go(-steps)), [router]);

  // Back and forward through the screens seen, as in a browser.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      if (event.key === 'ArrowLeft') router.history.back();
      else if (event.key === 'ArrowRight') router.history.forward();
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [router]);

  return (
    <div className="app-frame">
      <header className="app-header">
        <Logo size={28} />
        <span className="lab-name">{session?.lab_name ?? ''}</span>
        <span className="spacer" />
        <span className="user-name">{session?.user?.display_name ?? ''}</span>
        <button type="button" className="secondary" onClick={lock} title="Lock (Ctrl+L)">
          Lock
        </button>
        <button type="button" className="secondary" onClick={() => void navigate({ to: SIGN_OUT_PATH })}>
          Sign out
        </button>
      </header>
      <nav className="app-nav" aria-label="Screens">
        <ul>
          {menu.map((s) => (
            <li key={s.path}>
              <button
                type="button"
                className={s === current ? 'nav-item current' : 'nav-item'}
                aria-current={s === current ? 'page' : undefined}
                onClick={() => {
                  if (pathname === s.path) setVisit((v) => v + 1);
                  void navigate({ to: s.path });
                }}
              >
                {s.label}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <main className="app-main" ref={main}>
        <BackupBanners />
        <Outlet />
      </main>
    </div>
  );
}
