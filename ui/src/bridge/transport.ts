// How a call reaches the program. The desktop window injects a bridge object
// before any page script runs; in a plain browser (the headless shell) the
// page posts to /ipc/<command> with the launch key taken from the URL
// fragment. Both resolve with the command's value and reject with the raw
// rejection value, which invoke() then normalises.

export type Args = Record<string, unknown>;
export type Transport = (command: string, args: Args) => Promise<unknown>;
// The same call answered with the value's JSON text as a Blob, not yet
// parsed: for an answer too large to read on the page's own thread, which a
// worker can take without a copy.
export type BlobTransport = (command: string, args: Args) => Promise<Blob>;

// What the desktop shell's injected script puts on window.
export interface InjectedBridge {
  invoke(command: string, args: Args): Promise<unknown>;
  invokeText?(command: string, args: Args): Promise<string>;
}

declare global {
  interface Window {
    __dunmaraBridge?: InjectedBridge;
  }
}

export function keyFromFragment(hash: string): string | null {
  const params = new URLSearchParams(hash.startsWith('#') ? hash.slice(1) : hash);
  const key = params.get('key');
  return key ? key : null;
}

function headlessCall(key: string, fetchFn: typeof fetch, base: string) {
  return async (command: string, args: Args): Promise<Response> => {
    const response = await fetchFn(`${base}/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Bridge-Key': key },
      body: JSON.stringify(args),
    });
    if (response.status === 200) return response;
    if (response.status === 400) throw await response.json();
    throw `The program refused the call (HTTP ${response.status})`;
  };
}

export function headlessTransport(key: string, fetchFn: typeof fetch = fetch, base = ''): Transport {
  const call = headlessCall(key, fetchFn, base);
  return async (command, args) => (await call(command, args)).json();
}

export function headlessBlobTransport(key: string, fetchFn: typeof fetch = fetch, base = ''): BlobTransport {
  const call = headlessCall(key, fetchFn, base);
  return async (command, args) => (await call(command, args)).blob();
}

function injectedTransport(bridge: InjectedBridge): Transport {
  return (command, args) => bridge.invoke(command, args);
}

function injectedBlobTransport(bridge: InjectedBridge): BlobTransport {
  const invokeText = bridge.invokeText?.bind(bridge);
  const text = invokeText ?? (async (command: string, args: Args) => JSON.stringify(await bridge.invoke(command, args)));
  return async (command, args) => new Blob([await text(command, args)], { type: 'application/json' });
}

// Answers every call, by value or as a Blob, with the same refusal.
export function unavailableTransport(): (command: string, args: Args) => Promise<never> {
  return () => Promise.reject('The program is not connected to this page');
}

export function pickTransport(win: Window): Transport {
  if (win.__dunmaraBridge) return injectedTransport(win.__dunmaraBridge);
  const key = keyFromFragment(win.location.hash);
  if (key) return headlessTransport(key);
  return unavailableTransport();
}

export function pickBlobTransport(win: Window): BlobTransport {
  if (win.__dunmaraBridge) return injectedBlobTransport(win.__dunmaraBridge);
  const key = keyFromFragment(win.location.hash);
  if (key) return headlessBlobTransport(key);
  return unavailableTransport();
}
