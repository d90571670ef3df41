// Script errors and unhandled rejections go to the application log through
// client_log. A failure to report is swallowed: there is nowhere left to
// report it to.
import { isApiError } from './apiError';

export const REPORT_LIMIT = 2000;

// Cuts by characters (code points), never inside a surrogate pair.
export function cutReport(text: string): string {
  if (text.length <= REPORT_LIMIT) return text;
  return Array.from(text).slice(0, REPORT_LIMIT).join('');
}

interface ErrorLike {
  message?: unknown;
  stack?: unknown;
}

function messageOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'object' && value !== null && typeof (value as ErrorLike).message === 'string') {
    return (value as ErrorLike).message as string;
  }
  return String(value);
}

function stackOf(value: unknown): string {
  if (typeof value === 'object' && value !== null && typeof (value as ErrorLike).stack === 'string') {
    return (value as ErrorLike).stack as string;
  }
  return '';
}

export interface ScriptError {
  message: string;
  error?: unknown;
  filename?: string;
  lineno?: number;
}

export function describeScriptError(event: ScriptError): string {
  const stack = stackOf(event.error);
  const where = stack !== '' ? stack : `${event.filename ?? ''}:${event.lineno ?? 0}`;
  const message = event.message !== '' ? event.message : messageOf(event.error);
  return cutReport(`${message}\n${where}`);
}

// Null for an ApiError: the screen that made the call already deals with it.
export function describeRejection(reason: unknown): string | null {
  if (typeof reason === 'object' && reason !== null && 'code' in reason) return null;
  return cutReport(`unhandled: ${messageOf(reason)}\n${stackOf(reason)}`);
}

export type Report = (message: string) => Promise<unknown>;

export interface ReportingHooks {
  report: Report;
  // Called for a script error; the page decides whether to show the panel.
  onScriptError?: (text: string) => void;
}

export function installErrorReporting(target: Window, hooks: ReportingHooks): () => void {
  const send = (message: string) => {
    try {
      hooks.report(message).catch(() => undefined);
    } catch {
      // the bridge itself may be what is broken
    }
  };
  const onError = (event: ErrorEvent) => {
    const text = describeScriptError(event);
    send(text);
    hooks.onScriptError?.(text);
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    const text = describeRejection(event.reason);
    if (text !== null) send(text);
  };
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}

export { isApiError };
