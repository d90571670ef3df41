// The backup files as the screens show them.
import { formatLabDateTime } from '../../app/labTime';
export const BACKUP_FILTER = { name: 'Dunmara backup', extensions: ['qmbak'] };

// "512 MB" below 1 GiB, "1.4 GB" from there on, as the program writes sizes.
export function formatSize(bytes: number): string {
  const GiB = 1024 ** 3;
  if (bytes < GiB) return `${Math.max(1, Math.floor(bytes / 1024 ** 2))} MB`;
  return `${(Math.round((bytes * 10) / GiB) / 10).toFixed(1)} GB`;
}

// The instant of a file name's time, "2025-03-14T20:05:11". The program
// names backups by this computer's own clock, and the page runs on the same
// computer, so the page's zone is the one the name was written in.
export function takenAtMs(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(text);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  return new Date(y, mo - 1, d, h, mi, s).getTime();
}

// A file's time in lab time, like every other time shown: "14 Mar 2025, 20:05".
export function formatTakenAt(text: string): string {
  const ms = takenAtMs(text);
  return ms === null ? text : formatLabDateTime(ms);
}
