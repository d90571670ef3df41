// After setup: the backup recovery key, shown this one time. It can be
// printed on an A4 sheet; sign-in waits until the user confirms keeping it.
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { toApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { FormError } from '../components/Field';
import { Logo } from '../app/StartScreens';
import { RECOVERY_NOTES, RecoverySheet } from './backup/RecoverySheet';
import { PrintSheet } from '../print/PrintSheet';
import { printPage } from '../print/print';

export const KEPT_CONFIRMATION =
  'I have printed or written down this key and will keep it somewhere safe, away from this computer.';

export function RecoveryKeyScreen({
  recoveryKey,
  labName,
  onContinue,
}: {
  recoveryKey: string;
  labName: string;
  onContinue: () => void;
}) {
  const [kept, setKept] = useState(false);
  const [printedAt, setPrintedAt] = useState<Date | null>(null);
  const [printError, setPrintError] = useState<string | null>(null);

  const print = () => {
    setPrintError(null);
    // The sheet, with the time of printing, must be in the page before it prints.
    flushSync(() => setPrintedAt(new Date()));
    printPage({ kind: 'dialog' }, invoke).catch((error) => setPrintError(toApiError(error).message));
  };

  return (
    <main className="centered">
      <section className="card form" aria-labelledby="recovery-heading">
        <Logo />
        <h1 id="recovery-heading">Save your backup recovery key</h1>
        <p className="recovery-key" aria-label="Recovery key">
          {recoveryKey}
        </p>
        {RECOVERY_NOTES.map((note) => (
          <p className="hint" key={note}>
            {note}
          </p>
        ))}
        <button type="button" className="secondary" onClick={print}>
          Print recovery sheet
        </button>
        <FormError message={printError} />
        <label className="tick">
          <input type="checkbox" checked={kept} onChange={(e) => setKept(e.target.checked)} />
          <span>{KEPT_CONFIRMATION}</span>
        </label>
        <button type="button" disabled={!kept} onClick={onContinue}>
          Continue to sign in
        </button>
      </section>
      {printedAt ? (
        <PrintSheet>
          <RecoverySheet labName={labName} recoveryKey={recoveryKey} printedAt={printedAt} />
        </PrintSheet>
      ) : null}
    </main>
  );
}
