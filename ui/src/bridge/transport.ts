// How a call reaches the program. The desktop window injects a bridge object
// before any page script runs; in a plain browser (the headless shell) the
// page posts to /ipc/<command> with the launch key taken from the URL
// fragment. Both resolve with the command's value and reject with the raw
// rejection value, which invoke() then normalises.

export type Args = Record<string, unknown>;
export type Transport = (command: string, args: Args) => Promise<unknown>;

// What the desktop shell's injected script puts on window.
export interface InjectedBridge {
  invoke(command: string, args: Args): Promise<unknown>;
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

export function headlessTransport(key: string, fetchFn: typeof fetch = fetch, base = ''): Transport {
  return async (command, args) => {
    const response = await fetchFn(`${base}/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Bridge-Key': key },
      body: JSON.stringify(args),
    });
    if (response.status === 200) return response.json();
    if (response.status === 400) throw await response.json();
    throw `The program refused the call (HTTP ${response.status})`;
  };
}

function injectedTransport(bridge: InjectedBridge): Transport {
  return (command, args) => bridge.invoke(command, args);
}

export function unavailableTransport(): Transport {
  return () => Promise.reject('The program is not connected to this page');
}

export function pickTransport(win: Window): Transport {
  if (win.__dunmaraBridge) return injectedTransport(win.__dunmaraBridge);
  const key = keyFromFragment(win.location.hash);
  if (key) return headlessTransport(key);
  return unavailableTransport();
}
