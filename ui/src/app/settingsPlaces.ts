// Places on the Settings screen that other screens send the user to (the
// backup alerts, the account actions); its section list uses the same keys.
export const BACKUP_PLACE = { to: '/settings', search: { section: 'backup' } } as const;
export const ACCOUNT_PLACE = { to: '/settings', search: { section: 'account' } } as const;
