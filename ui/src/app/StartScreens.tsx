import { useState, type FormEvent, type ReactNode } from 'react';
import type { ApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { restartProgram } from './boot';

export function Logo({ size = 56 }: { size?: number }) {
  return <img className="logo" src="/dunmara-mark.svg" width={size} height={size} alt="" />;
}

// A start screen's form (setup, sign-in, restore, a first password of one's
// own): a card in the middle under the logo and its heading; `after` stands
// below the card (a dialog it opens).
export function StartForm({
  label,
  heading,
  headingClass,
  onSubmit,
  children,
  after,
}: {
  label: string;
  heading: ReactNode;
  headingClass?: string;
  onSubmit: (event: FormEvent) => void;
  children: ReactNode;
  after?: ReactNode;
}) {
  return (
    <main className="centered">
      <form className="card form" onSubmit={onSubmit} aria-label={label}>
        <Logo />
        <h1 className={headingClass}>{heading}</h1>
        {children}
      </form>
      {after}
    </main>
  );
}

export function StartingScreen() {
  return (
    <main className="centered" aria-busy="true">
      <div className="spinner" role="progressbar" aria-label="Starting" />
      <p>Starting</p>
    </main>
  );
}

export const BOOT_ERROR_HEADING = 'Dunmara Veyl could not open its data';
export const BOOT_ERROR_HINTS = [
  'If the data folder was copied from another computer, it cannot be opened here — restore from a backup instead.',
  'If this happened after a power cut, contact support and keep this computer switched on.',
];

export function BootErrorScreen({ error }: { error: ApiError }) {
  const [restarting, setRestarting] = useState(false);
  const tryAgain = () => {
    setRestarting(true);
    void restartProgram(invoke, () => window.location.reload());
  };
  return (
    <main className="centered">
      <section className="card boot-error" role="alert">
        <Logo />
        <h1>{BOOT_ERROR_HEADING}</h1>
        <p className="error-message">{error.message}</p>
        {BOOT_ERROR_HINTS.map((hint) => (
          <p className="hint" key={hint}>
            {hint}
          </p>
        ))}
        <button type="button" onClick={tryAgain} disabled={restarting}>
          Try again
        </button>
      </section>
    </main>
  );
}
