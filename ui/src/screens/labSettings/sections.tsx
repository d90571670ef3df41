// The sections of the Lab settings screen, in the order of its section bar:
// the lab's profile, its paper and its catalogue. How the lab works (backup,
// analyzers, the audit log …) is on the Settings screen.
// A part of the system adds its own editor here with one entry; a section's
// component takes no props and reaches what it needs through hooks
// (useCaller, useSession).
import type { ComponentType } from 'react';
import {
  BillsSection,
  LabelsSection,
  LetterheadSection,
  ProfileSection,
  ReportsSection,
  VerificationSection,
} from './settingsSections';
import { PackagesSection } from '../catalog/PackagesSection';
import { TestsSection } from '../catalog/TestsSection';

export interface LabSettingsSection {
  key: string;
  label: string;
  component: ComponentType;
}

export const LAB_SETTINGS_SECTIONS: LabSettingsSection[] = [
  { key: 'profile', label: 'Lab profile', component: ProfileSection },
  { key: 'letterhead', label: 'Letterhead', component: LetterheadSection },
  { key: 'reports', label: 'Reports', component: ReportsSection },
  { key: 'bills', label: 'Bills', component: BillsSection },
  { key: 'labels', label: 'Labels', component: LabelsSection },
  { key: 'verification', label: 'Names on reports', component: VerificationSection },
  { key: 'tests', label: 'Tests', component: TestsSection },
  { key: 'packages', label: 'Packages', component: PackagesSection },
];
