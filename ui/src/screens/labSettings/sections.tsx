// The sections of Lab settings, in tab order. Each part of the system adds
// its own with one line.
import type { ComponentType } from 'react';
import { PackagesSection } from '../catalog/PackagesSection';
import { TestsSection } from '../catalog/TestsSection';

export interface LabSettingsSection {
  key: string;
  label: string;
  component: ComponentType;
}

export const LAB_SETTINGS_SECTIONS: LabSettingsSection[] = [
  { key: 'tests', label: 'Tests', component: TestsSection },
  { key: 'packages', label: 'Packages', component: PackagesSection },
];
