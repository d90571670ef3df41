// The Settings screen: how the lab works (general options, backup and
// restore, analyzers, the audit log, support) and the user's own account.
// Each section is shown only to those whose permissions allow it; My account
// to everyone. The open section is part of the address (?section=backup), as
// on the Lab settings screen, and the working options edited here share one
// form of the settings record, so a move between sections keeps them.
import { hasPermission } from '../../app/session';
import { useSession } from '../../app/SessionContext';
import '../labSettings/labSettings.css';
import { WORKING_MEMBERS } from '../labSettings/fieldPlaces';
import { LabSettingsFormProvider } from '../labSettings/LabSettingsForm';
import { SectionTabs, useOpenSection } from '../labSettings/SectionTabs';
import { SETTINGS_SECTIONS, type SettingsSectionEntry } from './sections';
import './settings.css';

export function SettingsScreen({ sections = SETTINGS_SECTIONS }: { sections?: SettingsSectionEntry[] }) {
  const { state } = useSession();
  const allowed = sections.filter((s) => s.permission === null || hasPermission(state.session, s.permission));
  const { shown, open } = useOpenSection(allowed);
  return (
    <LabSettingsFormProvider openSection={open} members={WORKING_MEMBERS}>
      <SectionTabs className="settings-screen" title="Settings" sections={allowed} shown={shown} open={open} />
    </LabSettingsFormProvider>
  );
}
