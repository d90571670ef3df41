import { describe, expect, it, vi } from 'vitest';
import { FRESH_FOR_MS, makeQueryClient, sessionEventOf } from '../../src/app/queryClient';
import { sessionReducer, signedOut, type SessionState } from '../../src/app/session';

describe('query cache', () => {
  it('is fresh for 5000 ms, never retries and ignores focus', () => {
    const options = makeQueryClient(() => undefined).getDefaultOptions();
    expect(FRESH_FOR_MS).toBe(5000);
    expect(options.queries).toMatchObject({ staleTime: 5000, retry: false, refetchOnWindowFocus: false });
    expect(options.mutations).toMatchObject({ retry: false });
  });

  it.each([
    [{ code: 'locked', message: 'Screen locked' }, 'locked'],
    [{ code: 'unauthenticated', message: 'Sign in again' }, 'unauthenticated'],
    [{ code: 'forbidden', message: 'No' }, null],
    ['locked', null],
  ])('a failing query with %j reports %s, once, without retrying', async (error, event) => {
    const onEvent = vi.fn();
    const client = makeQueryClient(onEvent);
    const queryFn = vi.fn(async () => {
      throw error;
    });
    await expect(client.fetchQuery({ queryKey: ['q'], queryFn })).rejects.toBe(error);
    expect(queryFn).toHaveBeenCalledOnce();
    expect(onEvent.mock.calls).toEqual(event ? [[event]] : []);
    expect(sessionEventOf(error)).toBe(event);
  });

  it('failing actions report the same events', async () => {
    const onEvent = vi.fn();
    const client = makeQueryClient(onEvent);
    const mutation = client.getMutationCache().build(client, {
      mutationFn: async () => {
        throw { code: 'locked', message: 'Screen locked' };
      },
    });
    await expect(mutation.execute(undefined)).rejects.toBeDefined();
    expect(onEvent).toHaveBeenCalledWith('locked');
  });
});

describe('session state', () => {
  const signedIn: SessionState = { session: { token: 't' }, locked: false };
  it.each([
    ['locked keeps the session and shows the lock screen', signedIn, { type: 'locked' }, { session: { token: 't' }, locked: true }],
    ['locked before sign-in changes nothing', signedOut, { type: 'locked' }, signedOut],
    ['unauthenticated signs out', { ...signedIn, locked: true }, { type: 'unauthenticated' }, signedOut],
    ['unlock', { ...signedIn, locked: true }, { type: 'unlocked' }, signedIn],
    ['sign-in clears a lock', { session: { token: 'old' }, locked: true }, { type: 'signed-in', session: { token: 't' } }, signedIn],
  ] as const)('%s', (_, state, action, expected) => {
    expect(sessionReducer(state as SessionState, action)).toEqual(expected);
  });
});
