// The printed sheet of a backup recovery key, shown once after setup and
// whenever a new key is made.
import { formatLabDateTime } from '../../app/labTime';

export const RECOVERY_NOTES = [
  'This key opens your encrypted backups if the backup password is forgotten.',
  'Keep it locked away, not next to the computer or the pendrive.',
  "Anyone with this key and a backup file can read your lab's data.",
];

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
