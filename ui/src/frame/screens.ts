// Every screen of the signed-in application, in menu order: its address,
// its menu entry (pages reached from another screen have none) and what the
// user must be granted to open it. A new screen is one entry here; the
// router and the menu are built from this list.
import type { ComponentType } from 'react';
import { BoardScreen } from '../screens/orders/BoardScreen';
import { NewOrderScreen } from '../screens/orders/NewOrderScreen';
import { OrderPage } from '../screens/orders/OrderPage';
import { HistoryScreen } from '../screens/orders/HistoryScreen';
import { OutsourcedScreen } from '../screens/orders/OutsourcedScreen';
import { DoctorsScreen } from '../screens/orders/DoctorsScreen';
import { PriceListScreen } from '../screens/catalog/PriceListScreen';
import { LabSettingsScreen } from '../screens/labSettings/LabSettingsScreen';
import { QcScreen } from '../screens/qc/QcScreen';
import { AnalyzerQueueScreen } from '../screens/analyzers/AnalyzerQueueScreen';
import { AnalyticsScreen } from '../screens/analytics/AnalyticsScreen';
import { StaffScreen } from '../screens/staff/StaffScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { CollectionScreen } from '../screens/billing/CollectionScreen';
import { UserPage } from '../screens/staff/UserPage';
import { ResultEntryScreen } from '../screens/results/ResultEntryScreen';
import { ReportScreen } from '../screens/results/ReportScreen';
import { VerificationScreen } from '../screens/results/VerificationScreen';
import { hasPermission, type Session } from '../app/session';

export interface ScreenEntry {
  // A route path; "$name" marks a parameter, read with useParams.
  path: string;
  // The menu entry; absent for a page opened from another screen.
  label?: string;
  // null: any signed-in user.
  permission: string | null;
  component: ComponentType;
}

export const SCREENS: ScreenEntry[] = [
  { path: '/orders', label: 'Lab board', permission: 'patients_read', component: BoardScreen },
  { path: '/orders/new', permission: 'orders_write', component: NewOrderScreen },
  { path: '/orders/$orderId', permission: 'patients_read', component: OrderPage },
  { path: '/history', label: 'History', permission: 'patients_read', component: HistoryScreen },
  { path: '/outsourced', label: 'Outsourced tests', permission: 'patients_read', component: OutsourcedScreen },
  { path: '/doctors', label: 'Doctors', permission: null, component: DoctorsScreen },
  // Results, verification and reports.
  { path: '/orders/$orderId/results', permission: 'results_enter', component: ResultEntryScreen },
  { path: '/orders/$orderId/report', permission: 'reports_print', component: ReportScreen },
  { path: '/verification', label: 'Verification', permission: 'results_enter', component: VerificationScreen },
  { path: '/price-list', label: 'Price list', permission: null, component: PriceListScreen },
  { path: '/qc', label: 'Quality control', permission: null, component: QcScreen },
  { path: '/collection', label: 'Collection', permission: 'reports_finance', component: CollectionScreen },
  { path: '/analyzer-queue', label: 'Analyzer queue', permission: 'results_enter', component: AnalyzerQueueScreen },
  { path: '/analytics', label: 'Analytics', permission: 'reports_finance', component: AnalyticsScreen },
  { path: '/lab-settings', label: 'Lab settings', permission: 'settings_manage', component: LabSettingsScreen },
  { path: '/staff', label: 'Staff', permission: 'users_manage', component: StaffScreen },
  { path: '/staff/$userId', permission: 'users_manage', component: UserPage },
  // Its sections each check their own permission; My account is everyone's.
  { path: '/settings', label: 'Settings', permission: null, component: SettingsScreen },
];

export function mayOpen(session: Session | null, screen: ScreenEntry): boolean {
  return screen.permission === null || hasPermission(session, screen.permission);
}

// The menu of this session, in order.
export function menuScreens(session: Session | null): (ScreenEntry & { label: string })[] {
  return SCREENS.filter((s): s is ScreenEntry & { label: string } => s.label !== undefined && mayOpen(session, s));
}

// The menu entry a path belongs to: its own, or the one whose path it extends.
export function menuEntryOf(pathname: string, menu: ScreenEntry[]): ScreenEntry | undefined {
  return menu.find((s) => pathname === s.path || pathname.startsWith(`${s.path}/`));
}
