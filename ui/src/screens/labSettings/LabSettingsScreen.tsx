// The Lab settings screen: a bar of sections, each an editor of its own. The
// open section is part of the screen's address (?section=tests), so moving
// between sections goes through the router, and an editor with unsaved
// edits inside a section is asked about too. The settings record's sections
// share one form, so edits survive a change of section until they are saved.
import './labSettings.css';
import { LabSettingsFormProvider } from './LabSettingsForm';
import { SectionTabs, useOpenSection } from './SectionTabs';
import { LAB_SETTINGS_SECTIONS, type LabSettingsSection } from './sections';

export function LabSettingsScreen({ sections = LAB_SETTINGS_SECTIONS }: { sections?: LabSettingsSection[] }) {
  const { shown, open } = useOpenSection(sections);
  return (
    <LabSettingsFormProvider openSection={open}>
      <SectionTabs className="lab-settings" title="Lab settings" sections={sections} shown={shown} open={open} />
    </LabSettingsFormProvider>
  );
}
