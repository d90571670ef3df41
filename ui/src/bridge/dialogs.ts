// The native file dialogs of the desktop window, reached as shell commands.
// The headless shell has none and refuses with a fixed text; callers then ask
// for the path in a text field (see PathChooser).
import { invoke, type Caller } from './invoke';
import type { ApiError } from './apiError';
import type { DialogOptions } from './shellCommands';

export type { DialogFilter, DialogOptions } from './shellCommands';

export type DialogMode = 'open' | 'save';

export const DIALOGS_UNAVAILABLE = 'dialogs are not available here';

export function dialogsUnavailable(error: ApiError): boolean {
  return error.message === DIALOGS_UNAVAILABLE;
}

// string for one path, string[] for a multiple pick, null when cancelled.
export function showDialog(
  mode: DialogMode,
  options: DialogOptions,
  call: Caller = invoke,
): Promise<string | string[] | null> {
  return call(`plugin:dialog|${mode}`, { options });
}
