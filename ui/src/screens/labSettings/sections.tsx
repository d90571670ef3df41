// The sections of the Lab settings screen, in the order of its section bar.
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
  WorkingSection,
} from './settingsSections';
import { AnalyzersSection } from '../analyzers/AnalyzersSection';
import { PackagesSection } from '../catalog/PackagesSection';
import { DataSection } from './DataSection';
import { TestsSection } from '../catalog/TestsSection';
import { BackupSection } from '../backup/BackupSection';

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
  { key: 'verification', label: 'Verification', component: VerificationSection },
  { key: 'working', label: 'Numbering and working', component: WorkingSection },
  { key: 'tests', label: 'Tests', component: TestsSection },
  { key: 'packages', label: 'Packages', component: PackagesSection },
  { key: 'data', label: 'Data, support and updates', component: DataSection },
  { key: 'backup', label: 'Backup', component: BackupSection },
  { key: 'analyzers', label: 'Connected analyzers', component: AnalyzersSection },
];
