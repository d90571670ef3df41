// The screens of the application and what each needs to be offered: a
// permission, or only a signed-in user.
import { hasPermission, type Session } from './session';

export interface Screen {
  key: string;
  label: string;
  permission: string | null;
}

export const SCREENS: Screen[] = [
  { key: 'board', label: 'Lab board', permission: 'patients_read' },
  { key: 'new-order', label: 'New lab order', permission: 'orders_write' },
  { key: 'history', label: 'History', permission: 'patients_read' },
  { key: 'outsourced', label: 'Outsourced tests', permission: 'patients_read' },
  { key: 'price-list', label: 'Price list', permission: null },
  { key: 'analyzer-queue', label: 'Analyzer queue', permission: 'results_enter' },
  { key: 'qc', label: 'Quality control', permission: null },
  { key: 'collection', label: 'Collection', permission: 'reports_finance' },
  { key: 'analytics', label: 'Analytics', permission: 'reports_finance' },
  { key: 'lab-settings', label: 'Lab settings', permission: 'settings_manage' },
  { key: 'staff', label: 'Staff', permission: 'users_manage' },
  { key: 'settings', label: 'Settings', permission: null },
];

// The screens this session may open, in menu order.
export function allowedScreens(session: Session | null): Screen[] {
  return SCREENS.filter((s) => s.permission === null || hasPermission(session, s.permission));
}
