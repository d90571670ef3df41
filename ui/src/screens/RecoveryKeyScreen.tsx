// After setup: the backup recovery key, shown this one time. It can be
// printed on an A4 sheet; sign-in waits until the user confirms keeping it.
import { formatLabDateTime } from '../app/labTime';
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { toApiError } from '../bridge/apiError';
import { invoke } from '../bridge/invoke';
import { FormError } from '../components/Field';
import { Logo } from '../app/StartScreens';
import { PrintSheet } from '../print/PrintSheet';
import { printPage } from '../print/print';

export const RECOVERY_NOTES = [
  'This key opens your encrypted backups if the backup password is forgotten.',
  'Keep it locked away, not next to the computer or the pendrive.',
  "Anyone with this key and a backup file can read your lab's data.",
];
export const KEPT_CONFIRMATION =
  'I have printed or written down this key and will keep it somewhere safe, away from this computer.';

export function RecoverySheet({ labName, recoveryKey, printedAt }: { labName: string; recoveryKey: string; printedAt: Date }) {
  return (
    <article className="recovery-sheet">
      <h1>Dunmara Veyl — Backup Recovery Key</h1>
      <p className="sheet-lab">{labName}</p>
      <p className="sheet-key">{recoveryKey}</p>
      {RECOVERY_NOTES.map((note) => (
        <p key={note}>{note}</p>
      ))}
      <p className="sheet-time">Printed {formatLabDateTime(printedAt.getTime())}</p>
    </article>
  );
}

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
