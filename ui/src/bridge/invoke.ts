// The single way the front end calls a command.
import type { Commands } from '../generated/api';
import { toApiError } from './apiError';
import type { ShellCommands } from './shellCommands';
import { pickBlobTransport, pickTransport, type Args, type BlobTransport, type Transport } from './transport';

let transport: Transport | null = null;
let blobTransport: BlobTransport | null = null;

export function setTransport(next: Transport | null): void {
  transport = next;
  // A transport set by hand (a test's) answers the Blob calls too.
  blobTransport = next
    ? async (command, args) => new Blob([JSON.stringify(await next(command, args))], { type: 'application/json' })
    : null;
}

// Every command a screen may call: the program's table and the shell's own.
export type Callable = Commands & ShellCommands;
export type CallName = keyof Callable;
// What a screen passes: a session caller adds the token. For a choice of
// commands, the arguments of any one of them.
export type CallArgs<K extends CallName> = K extends CallName ? Omit<Callable[K]['args'], 'token'> : never;
export type CallAnswer<K extends CallName> = Callable[K]['answer'];
// The arguments left to give when the screen's own code fills in `Given`.
export type ArgsBeyond<K extends CallName, Given extends PropertyKey> = K extends CallName
  ? Omit<CallArgs<K>, Given>
  : never;
// Arguments with nothing required may be left out.
export type ArgList<A> = {} extends A ? [args?: A] : [args: A];

export type Caller = <K extends CallName>(command: K, ...args: ArgList<CallArgs<K>>) => Promise<CallAnswer<K>>;

// The call as it travels: any name, any arguments, an answer not yet checked.
export type WireCaller = (command: string, args?: Args) => Promise<unknown>;

// The types of a command's row hold for what the wire brings back.
export function typedCaller(wire: WireCaller): Caller {
  return wire as unknown as Caller;
}

export function wireOf(call: Caller): WireCaller {
  return call as unknown as WireCaller;
}

// A call through a transport, rejecting only with an ApiError.
async function through<T>(send: (command: string, args: Args) => Promise<T>, command: string, args: Args): Promise<T> {
  try {
    return await send(command, args);
  } catch (error) {
    throw toApiError(error);
  }
}

export const invokeWire: WireCaller = (command, args = {}) =>
  through((transport ??= pickTransport(window)), command, args);

export const invoke: Caller = typedCaller(invokeWire);

// An answer's JSON text in a Blob, still to be read into the answer of its
// command.
export type AnswerBlob<T> = Blob & { readonly __answer?: T };
// The call answered with its value's JSON as a Blob: for an answer too large
// to read on the page's own thread, which a worker takes without a copy.
export type BlobCaller = <K extends CallName>(
  command: K,
  ...args: ArgList<CallArgs<K>>
) => Promise<AnswerBlob<CallAnswer<K>>>;

const invokeBlobWire: WireCaller = (command, args = {}) =>
  through((blobTransport ??= pickBlobTransport(window)), command, args);

export const invokeBlob: BlobCaller = invokeBlobWire as unknown as BlobCaller;

// After sign-in every call carries the session token; keys the caller gives
// come after it and win.
const withToken =
  (wire: WireCaller, token: string): WireCaller =>
  (command, args = {}) =>
    wire(command, { token, ...args });

export function sessionCaller(token: string, call: Caller = invoke): Caller {
  return typedCaller(withToken(wireOf(call), token));
}

export function sessionBlobCaller(token: string): BlobCaller {
  return withToken(invokeBlobWire, token) as unknown as BlobCaller;
}

// The arguments of a call whose `given` keys the screen's own code fills in
// (an order's id and version, say) while the rest come from the move asked.
export function withGiven<K extends CallName, G extends object>(
  _command: K,
  given: G,
  ...[rest]: ArgList<ArgsBeyond<K, keyof G>>
): CallArgs<K> {
  return { ...given, ...rest } as unknown as CallArgs<K>;
}
