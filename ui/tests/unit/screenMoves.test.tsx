// Back and forward through the screens ask the screens first, as a move
// through the menu does, and unsaved edits hold a reload.
import { RouterProvider, createRootRoute, createRouter } from '@tanstack/react-router';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { guardedMemoryHistory } from '../../src/frame/router';
import { useLeaveGuard } from '../../src/app/unsaved';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('back and forward through the screens', () => {
  it('ask the blockers and move only when they let it', async () => {
    const history = guardedMemoryHistory('/orders');
    history.push('/orders/new');
    history.push('/qc');
    let answer = true; // true: hold the move
    const asked: string[] = [];
    history.block({
      blockerFn: ({ nextLocation, action }) => {
        asked.push(`${action} ${nextLocation.pathname}`);
        return answer;
      },
    });
    history.back();
    await settle();
    expect(history.location.pathname).toBe('/qc');
    answer = false;
    history.back();
    await settle();
    expect(history.location.pathname).toBe('/orders/new');
    history.forward();
    await settle();
    expect(history.location.pathname).toBe('/qc');
    expect(asked).toEqual(['BACK /orders/new', 'BACK /orders/new', 'FORWARD /qc']);
  });

  it('go several steps at once, stopping at the first entry', async () => {
    const history = guardedMemoryHistory('/orders');
    history.push('/orders/new');
    history.push('/qc');
    history.go(-5);
    await settle();
    expect(history.location.pathname).toBe('/orders');
    history.go(1);
    await settle();
    expect(history.location.pathname).toBe('/orders/new');
  });

  it('stay put, asking nobody, with nothing behind or ahead', async () => {
    const history = guardedMemoryHistory('/orders');
    let asked = 0;
    history.block({ blockerFn: () => (asked++, false) });
    history.back();
    history.forward();
    await settle();
    expect(history.location.pathname).toBe('/orders');
    expect(asked).toBe(0);
  });
});

function Editor({ dirty }: { dirty: boolean }) {
  const leave = useLeaveGuard(dirty);
  return <>{leave.prompt}</>;
}

describe('a reload with unsaved edits', () => {
  it.each([
    [true, true],
    [false, false],
  ])('with edits %s is held: %s', async (dirty, held) => {
    const router = createRouter({
      routeTree: createRootRoute({ component: () => <Editor dirty={dirty} /> }),
      history: guardedMemoryHistory('/'),
    });
    const container = document.createElement('div');
    document.body.append(container);
    const root = createRoot(container);
    await act(async () => root.render(<RouterProvider router={router} />));
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(held);
    act(() => root.unmount());
    container.remove();
  });
});
