// Every action the audit log records, by area, with the words the Audit log
// shows for it. Looks (a search of patients, an order opened) are kept out
// of the list unless asked for: they are many and change nothing.

export const LOOK_ACTIONS: readonly string[] = ['patients.search', 'orders.view'];

export interface ActionArea {
  area: string;
  label: string;
  actions: readonly (readonly [name: string, words: string])[];
}

export const ACTION_AREAS: readonly ActionArea[] = [
  {
    area: 'auth',
    label: 'Sign-in',
    actions: [
      ['auth.login', 'Signed in'],
      ['auth.login_failed', 'Sign-in failed'],
      ['auth.logout', 'Signed out'],
      ['auth.unlock_failed', 'Unlock failed'],
      ['auth.password_changed', 'Own password changed'],
      ['auth.reset_failed', 'Phone reset code refused'],
      ['auth.admin_reset', 'Admin password reset by phone'],
    ],
  },
  { area: 'setup', label: 'Setup', actions: [['setup.complete', 'Lab set up']] },
  {
    area: 'users',
    label: 'Staff',
    actions: [
      ['users.create', 'Staff member added'],
      ['users.update', 'Staff member changed'],
      ['users.remove', 'Staff member removed'],
      ['users.owner_transfer', 'Ownership handed over'],
      ['users.password_reset', 'Password reset by an admin'],
      ['users.signature', 'Signature changed'],
    ],
  },
  { area: 'settings', label: 'Settings', actions: [['settings.update', 'Settings saved']] },
  {
    area: 'catalog',
    label: 'Catalogue',
    actions: [
      ['catalog.test_save', 'Test saved'],
      ['catalog.package_save', 'Package saved'],
      ['catalog.seed', 'Starter catalogue loaded'],
      ['catalog.import_tavrosk', 'Test list imported'],
      ['catalog.referrer_save', 'Doctor saved'],
    ],
  },
  {
    area: 'patients',
    label: 'Patients',
    actions: [
      ['patients.save', 'Patient saved'],
      ['patients.correct', 'Patient details corrected'],
      ['patients.search', 'Patients searched'],
    ],
  },
  {
    area: 'orders',
    label: 'Orders',
    actions: [
      ['orders.create', 'Order booked'],
      ['orders.view', 'Order opened'],
      ['orders.whatsapp', 'WhatsApp message opened'],
      ['orders.start_testing', 'Testing started'],
      ['orders.back_to_queue', 'Back to the queue'],
      ['orders.cancel', 'Order cancelled'],
      ['orders.delivered', 'Report handed over'],
      ['orders.undelivered', 'Handover taken back'],
      ['orders.cancel_test', 'Test cancelled'],
      ['orders.restore_test', 'Test restored'],
      ['orders.outsource', 'Tests sent out'],
      ['orders.outsource_revert', 'Test brought back in-house'],
    ],
  },
  {
    area: 'samples',
    label: 'Tubes',
    actions: [
      ['samples.collect', 'Tube collected'],
      ['samples.reject', 'Tube rejected'],
      ['samples.uncollect', 'Tube put back to not collected'],
    ],
  },
  {
    area: 'billing',
    label: 'Billing',
    actions: [
      ['billing.discount', 'Discount changed'],
      ['billing.invoice_print', 'Bill printed'],
      ['billing.payment', 'Payment'],
      ['billing.refund', 'Refund'],
    ],
  },
  {
    area: 'results',
    label: 'Results',
    actions: [
      ['results.save', 'Results saved'],
      ['results.submit', 'Results submitted'],
      ['results.amend', 'Report amended'],
      ['results.release', 'Results released'],
      ['results.send_back', 'Sent back to testing'],
    ],
  },
  {
    area: 'reports',
    label: 'Reports',
    actions: [
      ['reports.issue', 'Report issued'],
      ['reports.print', 'Report printed'],
      ['reports.reprint', 'Report reprinted'],
      ['reports.provisional', 'Provisional report printed'],
    ],
  },
  {
    area: 'qc',
    label: 'Quality control',
    actions: [
      ['qc.material_save', 'Control material saved'],
      ['qc.run', 'Control run recorded'],
    ],
  },
  {
    area: 'analyzers',
    label: 'Analyzers',
    actions: [
      ['analyzers.save', 'Analyzer saved'],
      ['analyzers.start', 'Analyzer started'],
      ['analyzers.ingest', 'Results received from an analyzer'],
      ['analyzers.accept', 'Analyzer results accepted'],
      ['analyzers.reject', 'Analyzer results rejected'],
    ],
  },
  {
    area: 'backup',
    label: 'Backups',
    actions: [
      ['backup.create', 'Backup made'],
      ['backup.failed', 'Backup failed'],
      ['backup.password_changed', 'Backup password changed'],
      ['backup.recovery_key_replaced', 'New recovery key made'],
      ['backup.restore_tested', 'Backup tested'],
      ['backup.restore_staged', 'Restore prepared'],
    ],
  },
  { area: 'export', label: 'Exports', actions: [['export.all', 'All data downloaded']] },
  { area: 'support', label: 'Support', actions: [['support.bundle', 'Support file saved']] },
  { area: 'update', label: 'Updates', actions: [['update.prepare', 'Update package checked']] },
];

const WORDS = new Map(ACTION_AREAS.flatMap((a) => a.actions.map(([name, words]) => [name, words] as const)));

// The words for an action; an action this list does not know shows its name.
export function actionWords(action: string): string {
  return WORDS.get(action) ?? action;
}

// The names an action filter stands for: "" every action, "area:orders" all
// of one area, otherwise the one action.
export function actionsOfFilter(filter: string): string[] {
  if (filter === '') return [];
  if (filter.startsWith('area:')) {
    const area = ACTION_AREAS.find((a) => a.area === filter.slice(5));
    return area ? area.actions.map(([name]) => name) : [];
  }
  return [filter];
}
