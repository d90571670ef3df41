// Lab settings: one tab per section.
import { useState } from 'react';
import { LAB_SETTINGS_SECTIONS } from './sections';
import './labSettings.css';

export function LabSettingsScreen() {
  const [current, setCurrent] = useState(LAB_SETTINGS_SECTIONS[0]?.key ?? '');
  const shown = LAB_SETTINGS_SECTIONS.find((s) => s.key === current) ?? LAB_SETTINGS_SECTIONS[0];
  const Section = shown?.component;
  return (
    <div className="lab-settings">
      <div className="lab-settings-tabs" role="tablist" aria-label="Lab settings">
        {LAB_SETTINGS_SECTIONS.map((s) => (
          <button
            key={s.key}
            type="button"
            role="tab"
            aria-selected={s.key === shown?.key}
            onClick={() => setCurrent(s.key)}
          >
            {s.label}
          </button>
        ))}
      </div>
      {Section ? (
        <div role="tabpanel" aria-label={shown.label}>
          <Section />
        </div>
      ) : null}
    </div>
  );
}
