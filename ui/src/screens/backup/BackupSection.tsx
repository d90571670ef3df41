// Settings → Backup: where backups go and making one now, testing and
// restoring a file, and the secrets that open backups.
import './backup.css';
import { BackupRestorePanel } from './BackupRestorePanel';
import { BackupSecretsPanel } from './BackupSecretsPanel';
import { BackupStatusPanel } from './BackupStatusPanel';

export function BackupSection() {
  return (
    <div className="backup-section">
      <BackupStatusPanel />
      <BackupRestorePanel />
      <BackupSecretsPanel />
    </div>
  );
}
