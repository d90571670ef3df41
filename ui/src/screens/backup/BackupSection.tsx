// Settings → Backup: where backups go and making one now, when the automatic
// ones run, testing and restoring a file, the secrets that open backups, and
// the owner's export of every record.
import { hasPermission } from '../../app/session';
import { useSession } from '../../app/SessionContext';
import './backup.css';
import { BackupRestorePanel } from './BackupRestorePanel';
import { BackupSchedule } from './BackupSchedule';
import { BackupSecretsPanel } from './BackupSecretsPanel';
import { BackupStatusPanel } from './BackupStatusPanel';
import { FullExportPanel } from './FullExportPanel';

export function BackupSection() {
  const { state } = useSession();
  return (
    <div className="backup-section">
      <BackupStatusPanel />
      {hasPermission(state.session, 'settings_manage') ? <BackupSchedule /> : null}
      <BackupRestorePanel />
      <BackupSecretsPanel />
      <FullExportPanel />
    </div>
  );
}
