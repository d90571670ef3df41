// The backup alerts above every screen, for users who manage backups: red
// ones stay; amber ones can be hidden for 24 hours, remembered in the
// browser's storage under "qm.backup-snooze.<kind>".
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { BACKUP_PLACE } from '../../app/settingsPlaces';
import './backup.css';

export const SNOOZE_PREFIX = 'qm.backup-snooze.';
export const SNOOZE_MS = 24 * 60 * 60 * 1000;

function snoozedUntil(kind: string): number {
  try {
    return Number(window.localStorage.getItem(SNOOZE_PREFIX + kind) ?? 0) || 0;
  } catch {
    return 0;
  }
}

export function BackupBanners() {
  const { state } = useSession();
  const call = useCaller();
  const navigate = useNavigate();
  const [, setTick] = useState(0);
  const allowed = hasPermission(state.session, 'backup_manage');
  const alerts = useQuery({
    queryKey: ['backup_alerts'],
    queryFn: () => call('backup_alerts'),
    refetchInterval: 120_000,
    enabled: allowed,
  });
  if (!allowed || !alerts.data) return null;
  const now = Date.now();
  const shown = alerts.data.filter((a) => a.level === 'danger' || snoozedUntil(a.kind) <= now);
  if (shown.length === 0) return null;
  const snooze = (kind: string) => {
    try {
      window.localStorage.setItem(SNOOZE_PREFIX + kind, String(Date.now() + SNOOZE_MS));
    } catch {
      // Without storage the banner simply stays.
    }
    setTick((t) => t + 1);
  };
  return (
    <div className="backup-banners">
      {shown.map((a) => (
        <div key={a.kind} className={`backup-banner ${a.level}`} role={a.level === 'danger' ? 'alert' : 'status'}>
          <span className="banner-text">
            {a.message}
            {a.at !== null && a.kind !== 'pendrive_overdue' ? ` (${formatLabDateTime(a.at)})` : ''}
          </span>
          <button
            type="button"
            className="link"
            onClick={() => void navigate(BACKUP_PLACE as never)}
          >
            Backup settings
          </button>
          {a.level === 'warn' ? (
            <button type="button" className="secondary small" onClick={() => snooze(a.kind)}>
              Hide for 24 hours
            </button>
          ) : null}
        </div>
      ))}
    </div>
  );
}
