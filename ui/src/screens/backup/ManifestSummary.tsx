// Which lab, date and program version a backup file holds, from its header.
import { formatLabDateTime } from '../../app/labTime';
import type { Manifest } from '../../generated/api';

export function ManifestSummary({ manifest }: { manifest: Manifest }) {
  return (
    <dl className="backup-facts manifest-summary" aria-label="Backup file">
      <dt>Lab</dt>
      <dd>{manifest.lab_name}</dd>
      <dt>Taken</dt>
      <dd>{formatLabDateTime(manifest.created_at)}</dd>
      <dt>Program version</dt>
      <dd>{manifest.app_version}</dd>
    </dl>
  );
}
