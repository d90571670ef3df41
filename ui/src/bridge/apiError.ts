// The one error shape the screens see. The back end rejects with an ApiError
// object; the shell's own failures (unknown command, bad arguments, refused
// dialogs) arrive as plain text and are folded into the same shape here.

import type { ApiError } from '../generated/api';

export type { ApiError };

export const FALLBACK_MESSAGE = 'Something went wrong';

// An object carrying both "code" and "message" is kept exactly as it came.
export function isApiError(value: unknown): value is ApiError {
  return typeof value === 'object' && value !== null && 'code' in value && 'message' in value;
}

export function toApiError(value: unknown): ApiError {
  if (isApiError(value)) return value;
  return { code: 'internal', message: typeof value === 'string' ? value : FALLBACK_MESSAGE };
}
