// The one query of the lab settings: the idle lock, the Lab settings screen
// and whatever prints the letterhead read it under one key, and a save puts
// the stored record there.
import type { Caller } from '../bridge/invoke';
import { recordFrom, type LabSettings } from './labSettings';

export const SETTINGS_QUERY_KEY = ['settings'] as const;

export function settingsQuery(call: Caller) {
  return {
    queryKey: SETTINGS_QUERY_KEY,
    queryFn: async (): Promise<LabSettings> => recordFrom(await call('get_settings')),
  };
}
