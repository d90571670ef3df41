// Settings → General: the working options of the settings record that are
// neither the lab's profile, its paper nor its catalogue.
import { FieldGroup, FlagSetting, NumberSetting, SettingsSection } from '../labSettings/LabSettingsForm';

export function GeneralSection() {
  return (
    <SettingsSection title="General">
      <FieldGroup title="Screen lock">
        <NumberSetting name="idle_minutes" />
      </FieldGroup>
      <FieldGroup title="Results">
        <FlagSetting name="require_verification" />
      </FieldGroup>
    </SettingsSection>
  );
}
