// Where backups go and what is there: the last backups, the free space of
// the backup folder, one button per mounted drive, this computer alone and
// another folder. The status is read again every 15 seconds.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { FormError } from '../../components/Field';
import { usePathChooser } from '../../components/PathChooser';
import type { SessionArgs } from '../../generated/api';
import { formatSize, formatTakenAt } from './backupTypes';

export const BACKUP_STATUS_KEY = ['backup_status'];

function when(ms: number | null): string {
  return ms === null ? 'Never' : formatLabDateTime(ms);
}

// The bar shows how much of the estimated need is free, capped at full.
function FreeSpace({ free, newest }: { free: number | null; newest: number | null }) {
  if (free === null) return <p className="field-hint">Free space of the backup folder is not known.</p>;
  const wanted = Math.max(10 * (newest ?? 0), 500 * 1024 ** 2);
  const share = Math.min(1, free / wanted);
  return (
    <div className="free-space">
      <div className="free-space-label">{formatSize(free)} free in the backup folder</div>
      <div
        className={share < 1 ? 'free-space-bar low' : 'free-space-bar'}
        role="meter"
        aria-label="Free space for backups"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(share * 100)}
      >
        <span style={{ width: `${Math.round(share * 100)}%` }} />
      </div>
    </div>
  );
}

export function BackupStatusPanel() {
  const call = useCaller();
  const queryClient = useQueryClient();
  const { choose, prompt } = usePathChooser(call);
  const [done, setDone] = useState<string | null>(null);
  const status = useQuery({
    queryKey: BACKUP_STATUS_KEY,
    queryFn: () => call('backup_status'),
    refetchInterval: 15_000,
  });
  const backup = useMutation({
    mutationFn: (dest: string | null) =>
      call('run_backup', { dest } satisfies SessionArgs<'run_backup'>),
    onSuccess: (outcome) => {
      setDone(`Backup saved: ${outcome.path} (${formatSize(outcome.size)}, checked).`);
      void queryClient.invalidateQueries({ queryKey: BACKUP_STATUS_KEY });
      void queryClient.invalidateQueries({ queryKey: ['backup_alerts'] });
    },
    onError: () => {
      setDone(null);
      void queryClient.invalidateQueries({ queryKey: BACKUP_STATUS_KEY });
    },
  });
  const run = (dest: string | null) => {
    setDone(null);
    backup.mutate(dest);
  };
  const other = async () => {
    const chosen = await choose('open', { title: 'Back up to a folder', directory: true }).catch(() => null);
    if (typeof chosen === 'string' && chosen.trim() !== '') run(chosen);
  };

  if (status.isPending) return <p>Loading…</p>;
  if (status.isError) return <FormError message={toApiError(status.error).message} />;
  const s = status.data;
  const busy = backup.isPending;
  return (
    <section className="panel backup-status" aria-labelledby="backup-status-heading">
      <h2 id="backup-status-heading">Backups</h2>
      <dl className="backup-facts">
        <dt>Backup folder</dt>
        <dd className="chosen-path">{s.dir}</dd>
        <dt>Last backup</dt>
        <dd>{when(s.last_backup_at)}</dd>
        <dt>Last pendrive copy</dt>
        <dd>
          {when(s.last_pendrive_at)}
          {s.pendrive_overdue ? <span className="badge warn">Overdue</span> : null}
        </dd>
        <dt>Last restore test</dt>
        <dd>{when(s.last_restore_test_at)}</dd>
      </dl>
      <FreeSpace free={s.free_bytes} newest={s.files[0]?.size ?? null} />
      <div className="backup-actions">
        {s.volumes.map((v) => (
          <button key={v.path} type="button" disabled={busy} onClick={() => run(v.path)}>
            Back up to {v.name}
          </button>
        ))}
        <button type="button" className={s.volumes.length > 0 ? 'secondary' : undefined} disabled={busy} onClick={() => run(null)}>
          Back up on this computer
        </button>
        <button type="button" className="secondary" disabled={busy} onClick={() => void other()}>
          Back up to another folder…
        </button>
      </div>
      {s.volumes.length === 0 ? (
        <p className="field-hint">No pendrive found. Plug in the lab's backup pendrive to copy backups to it.</p>
      ) : null}
      {busy ? (
        <p role="status" className="progress-note">
          Backing up and checking the file… This can take a few minutes.
        </p>
      ) : null}
      {done ? (
        <p role="status" className="saved-note">
          {done}
        </p>
      ) : null}
      <FormError message={backup.isError ? toApiError(backup.error).message : null} />
      <h3>Backup files</h3>
      {s.files.length === 0 ? (
        <p>No backup files yet.</p>
      ) : (
        <table className="data-table backup-files">
          <thead>
            <tr>
              <th>Taken</th>
              <th>File</th>
              <th className="numeric">Size</th>
            </tr>
          </thead>
          <tbody>
            {s.files.map((f) => (
              <tr key={f.path}>
                <td>{formatTakenAt(f.taken_at)}</td>
                <td className="file-name">{f.name}</td>
                <td className="numeric">{formatSize(f.size)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {prompt}
    </section>
  );
}
