// The single way the front end calls a command.
import { toApiError } from './apiError';
import { pickTransport, type Args, type Transport } from './transport';

let transport: Transport | null = null;

export function setTransport(next: Transport | null): void {
  transport = next;
}

export type Caller = <T = unknown>(command: string, args?: Args) => Promise<T>;

// Rejects only with an ApiError.
export const invoke: Caller = async <T,>(command: string, args: Args = {}): Promise<T> => {
  transport ??= pickTransport(window);
  try {
    return (await transport(command, args)) as T;
  } catch (error) {
    throw toApiError(error);
  }
};

// After sign-in every call carries the session token; keys the caller gives
// come after it and win.
export function sessionCaller(token: string, call: Caller = invoke): Caller {
  return (command, args = {}) => call(command, { token, ...args });
}
