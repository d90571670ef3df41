// The Settings screen: how the lab works (general options, backup and
// restore, analyzers, the audit log, support) and the user's own account.
// Each section is shown only to those whose permissions allow it; My account
// to everyone. The open section is part of the address (?section=backup), as
// on the Lab settings screen, and the working options edited here share one
// form of the settings record, so a move between sections keeps them.
import * as Tabs from '@radix-ui/react-tabs';
import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useCallback } from 'react';
import { hasPermission } from '../../app/session';
import { useSession } from '../../app/SessionContext';
import '../labSettings/labSettings.css';
import { WORKING_MEMBERS } from '../labSettings/fieldPlaces';
import { LabSettingsFormProvider } from '../labSettings/LabSettingsForm';
import { SETTINGS_SECTIONS, type SettingsSectionEntry } from './sections';
import './settings.css';

export function SettingsScreen({ sections = SETTINGS_SECTIONS }: { sections?: SettingsSectionEntry[] }) {
  const navigate = useNavigate();
  const { state } = useSession();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const search = useRouterState({ select: (s) => s.location.search }) as { section?: unknown };
  const allowed = sections.filter((s) => s.permission === null || hasPermission(state.session, s.permission));
  const shown = allowed.find((s) => s.key === search.section) ?? allowed[0];
  const open = useCallback(
    (key: string) => void navigate({ to: pathname, search: { section: key } } as never),
    [navigate, pathname],
  );
  const Shown = shown?.component;
  return (
    <LabSettingsFormProvider openSection={open} members={WORKING_MEMBERS}>
      <Tabs.Root className="settings-screen" value={shown?.key ?? ''} onValueChange={open}>
        <h1>Settings</h1>
        <Tabs.List className="section-bar" aria-label="Settings sections">
          {allowed.map((s) => (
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
