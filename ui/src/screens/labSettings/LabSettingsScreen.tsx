// The Lab settings screen: a bar of sections, each an editor of its own. The
// open section is part of the screen's address (?section=tests), so moving
// between sections goes through the router, and an editor with unsaved
// edits inside a section is asked about too. The settings record's sections
// share one form, so edits survive a change of section until they are saved.
import * as Tabs from '@radix-ui/react-tabs';
import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useCallback } from 'react';
import './labSettings.css';
import { LabSettingsFormProvider } from './LabSettingsForm';
import { LAB_SETTINGS_SECTIONS, type LabSettingsSection } from './sections';

export function LabSettingsScreen({ sections = LAB_SETTINGS_SECTIONS }: { sections?: LabSettingsSection[] }) {
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const search = useRouterState({ select: (s) => s.location.search }) as { section?: unknown };
  const shown = sections.find((s) => s.key === search.section) ?? sections[0];
  const open = useCallback(
    (key: string) => void navigate({ to: pathname, search: { section: key } } as never),
    [navigate, pathname],
  );
  const Shown = shown?.component;
  return (
    <LabSettingsFormProvider openSection={open}>
      <Tabs.Root className="lab-settings" value={shown?.key ?? ''} onValueChange={open}>
        <h1>Lab settings</h1>
        <Tabs.List className="section-bar" aria-label="Lab settings sections">
          {sections.map((s) => (
            <Tabs.Trigger key={s.key} value={s.key} className="section-tab">
              {s.label}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {shown && Shown ? (
          <Tabs.Content value={shown.key} className="section-panel">
            <Shown />
          </Tabs.Content>
        ) : null}
      </Tabs.Root>
    </LabSettingsFormProvider>
  );
}
