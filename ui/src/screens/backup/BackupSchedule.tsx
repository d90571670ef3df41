// The automatic backups' folder and hour, two members of the settings
// record, saved with the rest of it (settings_manage). The folder may be
// typed or chosen; the hour is the computer's own clock, like the file names.
import { useCaller } from '../../app/SessionContext';
import { usePathChooser } from '../../components/PathChooser';
import { NumberSetting, SettingsSection, TextSetting, useSettingsForm } from '../labSettings/LabSettingsForm';

function ChooseFolder() {
  const call = useCaller();
  const { set } = useSettingsForm();
  const { choose, prompt } = usePathChooser(call);
  const pick = async () => {
    const chosen = await choose('open', { title: 'Backup folder', directory: true }).catch(() => null);
    if (typeof chosen === 'string' && chosen.trim() !== '') set('backup_dir', chosen);
  };
  return (
    <div className="button-row">
      <button type="button" className="secondary" onClick={() => void pick()}>
        Choose folder…
      </button>
      {prompt}
    </div>
  );
}

export function BackupSchedule() {
  return (
    <SettingsSection title="Automatic backups">
      <p className="field-hint">
        A backup is made every day from this hour, and while data changes at most every 2 hours, into this folder.
      </p>
      <TextSetting name="backup_dir" />
      <ChooseFolder />
      <NumberSetting name="backup_hour" />
    </SettingsSection>
  );
}
