import { afterEach, describe, expect, it, vi } from 'vitest';
import { FALLBACK_MESSAGE, toApiError } from '../../src/bridge/apiError';
import { invokeWire, sessionBlobCaller, sessionCaller, setTransport, typedCaller, wireOf, type Caller } from '../../src/bridge/invoke';
import { headlessBlobTransport, headlessTransport, keyFromFragment, pickBlobTransport, pickTransport } from '../../src/bridge/transport';

afterEach(() => setTransport(null));

describe('error normalisation', () => {
  const record = { code: 'validation', message: 'Name is required', extra: 1 };
  it.each([
    ['an ApiError record, kept as it is', record, record],
    ['a record whose code is not text is still a record', { code: 7, message: 'x' }, { code: 7, message: 'x' }],
    ['plain text from the shell', 'Command nope not found', { code: 'internal', message: 'Command nope not found' }],
    ['empty text', '', { code: 'internal', message: '' }],
    ['an Error object', new Error('boom'), { code: 'internal', message: FALLBACK_MESSAGE }],
    ['an object with code only', { code: 'locked' }, { code: 'internal', message: FALLBACK_MESSAGE }],
    ['an object with message only', { message: 'm' }, { code: 'internal', message: FALLBACK_MESSAGE }],
    ['null', null, { code: 'internal', message: FALLBACK_MESSAGE }],
    ['undefined', undefined, { code: 'internal', message: FALLBACK_MESSAGE }],
    ['a number', 42, { code: 'internal', message: FALLBACK_MESSAGE }],
  ])('%s', (_, value, expected) => {
    expect(toApiError(value)).toEqual(expected);
  });

  it('keeps the very same record object', () => {
    expect(toApiError(record)).toBe(record);
  });
});

describe('invoke', () => {
  it('resolves with the value and rejects only with an ApiError', async () => {
    const seen: Array<[string, unknown]> = [];
    setTransport(async (command, args) => {
      seen.push([command, args]);
      if (command === 'bad') throw 'invalid args `id` for command `bad`: missing';
      return { ok: true };
    });
    await expect(invokeWire('good', { a: 1 })).resolves.toEqual({ ok: true });
    await expect(invokeWire('bad')).rejects.toEqual({
      code: 'internal',
      message: 'invalid args `id` for command `bad`: missing',
    });
    expect(seen).toEqual([
      ['good', { a: 1 }],
      ['bad', {}],
    ]);
  });

  it('answers the Blob calls of a session through the same transport', async () => {
    const seen: Array<[string, unknown]> = [];
    setTransport(async (command, args) => {
      seen.push([command, args]);
      if (command === 'bad') throw { code: 'validation', message: 'bad' };
      return { ok: 'é' };
    });
    const call = wireOf(sessionBlobCaller('T1') as unknown as Caller);
    await expect(((await call('good', { a: 1 })) as Blob).text()).resolves.toBe('{"ok":"é"}');
    await expect(call('bad')).rejects.toEqual({ code: 'validation', message: 'bad' });
    expect(seen).toEqual([
      ['good', { token: 'T1', a: 1 }],
      ['bad', { token: 'T1' }],
    ]);
  });
});

describe('session caller', () => {
  it('adds the token, and keys the caller gives win', async () => {
    const calls: Array<[string, unknown]> = [];
    const base = typedCaller(async (command, args) => {
      calls.push([command, args]);
      return null;
    });
    const call = wireOf(sessionCaller('T1', base));
    await call('me');
    await call('board', { day: '2025-01-01', days: 1 });
    await call('odd', { token: 'T2' });
    expect(calls).toEqual([
      ['me', { token: 'T1' }],
      ['board', { token: 'T1', day: '2025-01-01', days: 1 }],
      ['odd', { token: 'T2' }],
    ]);
  });
});

describe('headless transport', () => {
  function fakeFetch(status: number, body: unknown) {
    return vi.fn(async (_url: string, _init: RequestInit) => new Response(JSON.stringify(body), { status }));
  }

  it('posts the arguments with the key and resolves a 200 answer', async () => {
    const fetchFn = fakeFetch(200, { needs_setup: true });
    const t = headlessTransport('abc123', fetchFn as unknown as typeof fetch, 'http://127.0.0.1:9');
    await expect(t('plugin:dialog|open', { options: {} })).resolves.toEqual({ needs_setup: true });
    const [url, init] = fetchFn.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:9/ipc/plugin%3Adialog%7Copen');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-Bridge-Key']).toBe('abc123');
    expect(JSON.parse(init.body as string)).toEqual({ options: {} });
  });

  it.each([
    ['an ApiError object', 400, { code: 'not_found', message: 'No such order' }, { code: 'not_found', message: 'No such order' }],
    ['a shell text', 400, 'dialogs are not available here', 'dialogs are not available here'],
    ['a refused key', 403, 'forbidden', 'The program refused the call (HTTP 403)'],
  ])('rejects with %s', async (_, status, body, expected) => {
    const t = headlessTransport('k', fakeFetch(status, body) as unknown as typeof fetch);
    await expect(t('x', {})).rejects.toEqual(expected);
  });

  it.each([
    ['#key=Ab09', 'Ab09'],
    ['key=Ab09', 'Ab09'],
    ['#other=1&key=ff', 'ff'],
    ['#key=', null],
    ['', null],
  ])('reads the key from %j', (hash, key) => {
    expect(keyFromFragment(hash)).toBe(key);
  });

  it('answers a value as its JSON in a Blob, and refuses as the value call does', async () => {
    const t = headlessBlobTransport('k', fakeFetch(200, { big: [1, 'é'] }) as unknown as typeof fetch);
    await expect((await t('analytics', {})).text()).resolves.toBe('{"big":[1,"é"]}');
    const refused = headlessBlobTransport('k', fakeFetch(400, { code: 'validation', message: 'bad' }) as unknown as typeof fetch);
    await expect(refused('analytics', {})).rejects.toEqual({ code: 'validation', message: 'bad' });
  });

  it.each([
    ['its text call', { invoke: vi.fn(), invokeText: vi.fn(async () => '{"from":"text"}') }, '{"from":"text"}'],
    ['its value call, written back', { invoke: vi.fn(async () => ({ from: 'value' })) }, '{"from":"value"}'],
  ])('takes a Blob answer from the desktop bridge by %s', async (_, bridge, text) => {
    const win = { __dunmaraBridge: bridge, location: { hash: '' } } as unknown as Window;
    await expect((await pickBlobTransport(win)('analytics', { a: 1 })).text()).resolves.toBe(text);
  });

  it('prefers the bridge injected by the desktop window', async () => {
    const bridge = { invoke: vi.fn(async () => 'from desktop') };
    const win = { __dunmaraBridge: bridge, location: { hash: '#key=k' } } as unknown as Window;
    await expect(pickTransport(win)('boot_error', {})).resolves.toBe('from desktop');
    expect(bridge.invoke).toHaveBeenCalledWith('boot_error', {});
  });

  it('without a bridge or key, every call fails with a text', async () => {
    const win = { location: { hash: '' } } as unknown as Window;
    await expect(pickTransport(win)('boot_error', {})).rejects.toBeTypeOf('string');
  });
});
