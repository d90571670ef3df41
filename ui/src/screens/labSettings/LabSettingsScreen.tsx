// The Lab settings screen: a bar of sections, each an editor of its own. The
// settings record's sections share one form, so edits survive a change of
// section until they are saved.
import { useState } from 'react';
import './labSettings.css';
import { LabSettingsFormProvider } from './LabSettingsForm';
import { LAB_SETTINGS_SECTIONS, type LabSettingsSection } from './sections';

export function LabSettingsScreen({ sections = LAB_SETTINGS_SECTIONS }: { sections?: LabSettingsSection[] }) {
  const [current, setCurrent] = useState(sections[0]?.key ?? '');
  const shown = sections.find((s) => s.key === current) ?? sections[0];
  const Shown = shown?.component;
  return (
    <LabSettingsFormProvider>
      <div className="lab-settings">
        <h1>Lab settings</h1>
        <div className="section-bar" role="tablist" aria-label="Lab settings sections">
          {sections.map((s) => (
            <button
              key={s.key}
              type="button"
              role="tab"
              id={`lab-settings-tab-${s.key}`}
              aria-selected={s.key === shown?.key}
              aria-controls="lab-settings-panel"
              className={s.key === shown?.key ? 'section-tab current' : 'section-tab'}
              onClick={() => setCurrent(s.key)}
            >
              {s.label}
            </button>
          ))}
        </div>
        <div
          className="section-panel"
          role="tabpanel"
          id="lab-settings-panel"
          aria-labelledby={shown ? `lab-settings-tab-${shown.key}` : undefined}
        >
          {Shown ? <Shown key={shown.key} /> : null}
        </div>
      </div>
    </LabSettingsFormProvider>
  );
}
