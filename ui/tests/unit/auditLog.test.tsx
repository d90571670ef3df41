import { QueryClientProvider } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { makeQueryClient } from '../../src/app/queryClient';
import { SessionContext } from '../../src/app/SessionContext';
import { setTransport } from '../../src/bridge/invoke';
import { AuditLogSection } from '../../src/screens/audit/AuditLogSection';
import { inRouter } from './inRouter';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entry = (seq: number) => ({
  seq,
  at: Date.UTC(2026, 11, 16, 4, 0),
  user_name: seq % 2 ? null : 'Dr Rao',
  action: 'samples.reject',
  entity: 'samples',
  entity_id: 's',
  detail: '{"reason":"haemolysed","type":"EDTA"}',
  entity_label: '2612160001',
  order_id: 'o',
});

describe('the audit log section', () => {
  let container: HTMLElement;
  let root: Root;
  let searches: Record<string, unknown>[];

  async function settle() {
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }

  async function render() {
    searches = [];
    setTransport(async (command, args) => {
      if (command === 'audit_people') return [{ user_id: 'u1', name: 'Dr Rao', former: false }];
      if (command === 'audit_search') {
        const query = args.query as Record<string, unknown>;
        searches.push(query);
        // Two pages: 100 entries from 200 down, then the last ones.
        if (query.q === 'x'.repeat(101)) throw { code: 'validation', message: 'Search text is too long' };
        const from = typeof query.before_seq === 'number' ? query.before_seq - 1 : 200;
        const rows = Array.from({ length: query.before_seq ? 3 : 100 }, (_, i) => entry(from - i));
        return { rows, has_more: !query.before_seq };
      }
      throw `Command ${command} not found`;
    });
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    await act(async () =>
      root.render(
        <QueryClientProvider client={makeQueryClient(() => undefined)}>
          <SessionContext.Provider value={{ state: { session: { token: 't', permissions: ['audit_read'] }, locked: false }, dispatch: () => undefined }}>
            {inRouter(<AuditLogSection />).element}
          </SessionContext.Provider>
        </QueryClientProvider>,
      ),
    );
    await settle();
  }

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    setTransport(null);
  });

  const field = (label: string) => {
    const l = [...container.querySelectorAll('label')].find((x) => x.textContent === label);
    return document.getElementById(l!.htmlFor) as HTMLInputElement;
  };
  const button = (name: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement;
  async function type(label: string, value: string) {
    const input = field(label);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }
  async function submit() {
    await act(async () => container.querySelector<HTMLFormElement>('form')!.requestSubmit());
    await settle();
  }

  it('reads 100 entries, then the older ones below the last seq, each as a row of words', async () => {
    await render();
    expect(searches).toEqual([
      { q: '', from_ms: null, to_ms: null, user_id: null, actions: [], exclude_actions: ['patients.search', 'orders.view'], before_seq: null, limit: 100 },
    ]);
    expect(container.querySelectorAll('tbody tr')).toHaveLength(100);
    const first = [...container.querySelectorAll('tbody tr')][0].querySelectorAll('td');
    expect([...first].map((td) => td.textContent)).toEqual([
      '16 Dec 2026, 09:30',
      'Dr Rao',
      'Tube rejectedsamples.reject',
      '2612160001',
      'reason: haemolysed · type: EDTA',
    ]);
    expect([...container.querySelectorAll('tbody tr')][1].querySelectorAll('td')[1].textContent).toBe('System');
    await act(async () => button('Show older entries').click());
    await settle();
    expect(searches[1].before_seq).toBe(101);
    expect(container.querySelectorAll('tbody tr')).toHaveLength(103);
    expect(button('Show older entries')).toBeUndefined();
  });

  it('refuses a span that ends before it starts without asking, and shows a refusal beside its box', async () => {
    await render();
    await type('From', '2026-12-17');
    await type('To', '2026-12-16');
    await submit();
    expect(searches).toHaveLength(1);
    expect(field('From').getAttribute('aria-invalid')).toBe('true');
    expect(container.querySelector('[role=alert]')?.textContent).toBe('The start date is after the end date');

    await type('From', '2026-12-16');
    await submit();
    expect(searches[1]).toMatchObject({ from_ms: Date.UTC(2026, 11, 15, 18, 30), to_ms: Date.UTC(2026, 11, 16, 18, 30) });

    await type('Search', 'x'.repeat(101));
    await submit();
    expect(field('Search').getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field('Search'));
    expect(container.querySelector('[role=alert]')?.textContent).toBe('Search text is too long');
  });
});
