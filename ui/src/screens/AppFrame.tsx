// The application's frame: the lab's name, the screens this user may open,
// and the user with the lock and sign-out buttons. The screens themselves
// arrive with their parts of the system.
import { useState } from 'react';
import { allowedScreens } from '../app/navigation';
import { SCREEN_COMPONENTS } from '../app/screenComponents';
import type { Session } from '../app/session';
import { Logo } from '../app/StartScreens';

export function AppFrame({ session, onLock, onSignOut }: { session: Session; onLock: () => void; onSignOut: () => void }) {
  const screens = allowedScreens(session);
  const [current, setCurrent] = useState(screens[0]?.key ?? '');
  const shown = screens.find((s) => s.key === current) ?? screens[0];
  const Screen = shown ? SCREEN_COMPONENTS[shown.key] : undefined;
  return (
    <div className="app-frame">
      <header className="app-header">
        <Logo size={28} />
        <span className="lab-name">{session.lab_name ?? ''}</span>
        <span className="spacer" />
        <span className="user-name">{session.user?.display_name ?? ''}</span>
        <button type="button" className="secondary" onClick={onLock} title="Lock (Ctrl+L)">
          Lock
        </button>
        <button type="button" className="secondary" onClick={onSignOut}>
          Sign out
        </button>
      </header>
      <nav className="app-nav" aria-label="Screens">
        <ul>
          {screens.map((s) => (
            <li key={s.key}>
              <button
                type="button"
                className={s.key === shown?.key ? 'nav-item current' : 'nav-item'}
                aria-current={s.key === shown?.key ? 'page' : undefined}
                onClick={() => setCurrent(s.key)}
              >
                {s.label}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <main className="app-main">
        {shown ? <h1>{shown.label}</h1> : null}
        {Screen ? <Screen key={shown?.key} /> : null}
      </main>
    </div>
  );
}
