// The start of the front end: boot_error first, then boot_status. Any failure
// of either call becomes the boot-error screen.
import { toApiError, type ApiError } from '../bridge/apiError';
import type { Caller } from '../bridge/invoke';
import type { BootStatus } from '../generated/api';

export type { BootStatus };

export type BootOutcome = { kind: 'error'; error: ApiError } | { kind: 'ready'; status: BootStatus };

export async function runBootSequence(call: Caller): Promise<BootOutcome> {
  try {
    const failed = await call('boot_error');
    if (failed !== null) return { kind: 'error', error: toApiError(failed) };
    const status = await call('boot_status');
    return { kind: 'ready', status };
  } catch (error) {
    return { kind: 'error', error: toApiError(error) };
  }
}

// restart_app never answers from the desktop window, whose process ends. A
// browser page outlives the program's restart: once the call ends (the
// connection drops) wait until the bridge answers again, then start over.
export async function restartProgram(call: Caller, reload: () => void, waitMs = 500, tries = 120): Promise<void> {
  await call('restart_app').catch(() => undefined);
  for (let i = 0; i < tries; i++) {
    try {
      await call('boot_error');
      break;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, waitMs));
    }
  }
  reload();
}
