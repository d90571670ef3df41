// tsc checks every call against the command's row: these lines must keep
// failing to compile. An @ts-expect-error that no longer finds its error is
// itself an error, so a loosened caller type fails this file.
import { describe, expectTypeOf, it } from 'vitest';
import { sessionCaller, withGiven, type Caller } from '../../src/bridge/invoke';
import type { Board, OrderDetail } from '../../src/generated/api';

declare const call: Caller;

describe('a typed call', () => {
  it('answers what the command answers', () => {
    expectTypeOf(call('order_detail', { id: 'o1' })).toEqualTypeOf<Promise<OrderDetail>>();
    expectTypeOf(call('board', { day: '2025-01-01', days: 1, q: '', include_earlier: false })).toEqualTypeOf<
      Promise<Board>
    >();
    expectTypeOf(call('plugin:dialog|save', { options: {} })).toEqualTypeOf<Promise<string | null>>();
    expectTypeOf(sessionCaller('T1', call)).toEqualTypeOf<Caller>();
  });

  it('takes no arguments where the command needs only the token', () => {
    void call('list_tests');
    void call('boot_status');
    // @ts-expect-error a command with arguments cannot be called without them
    void call('order_detail');
  });

  it('refuses an unknown command', () => {
    // @ts-expect-error no such command
    void call('no_such_command', {});
    // @ts-expect-error names are exact
    void call('Order_Detail', { id: 'o1' });
  });

  it('refuses wrong arguments', () => {
    // @ts-expect-error an id is text
    void call('order_detail', { id: 7 });
    // @ts-expect-error board needs q and include_earlier too
    void call('board', { day: '2025-01-01', days: 1 });
    // @ts-expect-error a key the command does not take
    void call('order_detail', { id: 'o1', version: 3 });
    // @ts-expect-error the session caller adds the token
    void call('order_detail', { id: 'o1', token: 'T1' });
    // @ts-expect-error a payment mode the back end does not know
    void call('add_payment', { order_id: 'o1', amount: 100, mode: 'cheque', reference: '' });
    // @ts-expect-error the shell's dialog options are checked too
    void call('plugin:dialog|open', { options: { title: 3 } });
  });

  it('refuses to read an answer as something else', async () => {
    // @ts-expect-error order_detail answers an order, not a count
    const n: number = await call('order_detail', { id: 'o1' });
    void n;
  });

  it('checks what is left once the screen fills in the order and version', () => {
    void withGiven('cancel_order', { id: 'o1', version: 2 }, { reason: 'wrong patient' });
    void withGiven('start_testing', { id: 'o1', version: 2 });
    // @ts-expect-error cancel_order needs its reason
    void withGiven('cancel_order', { id: 'o1', version: 2 });
    // @ts-expect-error a reason is text
    void withGiven('cancel_order', { id: 'o1', version: 2 }, { reason: 5 });
  });
});
