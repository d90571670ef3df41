// The sections of the Settings screen, in the order of its section bar, each
// with the permission that shows it (null: every signed-in user). The texts
// of the program name their places this way ("Settings → Backup").
import type { ComponentType } from 'react';
import { AnalyzersSection } from '../analyzers/AnalyzersSection';
import { AuditLogSection } from '../audit/AuditLogSection';
import { BackupSection } from '../backup/BackupSection';
import { SupportSection } from './dataPanels';
import { GeneralSection } from './GeneralSection';
import { MyAccountSection } from './MyAccountSection';

export interface SettingsSectionEntry {
  key: string;
  label: string;
  permission: string | null;
  component: ComponentType;
}

export const SETTINGS_SECTIONS: SettingsSectionEntry[] = [
  { key: 'general', label: 'General', permission: 'settings_manage', component: GeneralSection },
  { key: 'backup', label: 'Backup', permission: 'backup_manage', component: BackupSection },
  { key: 'analyzers', label: 'Connected analyzers', permission: 'analyzers_manage', component: AnalyzersSection },
  { key: 'audit', label: 'Audit log', permission: 'audit_read', component: AuditLogSection },
  { key: 'support', label: 'Support', permission: 'settings_manage', component: SupportSection },
  { key: 'account', label: 'My account', permission: null, component: MyAccountSection },
];
