// Renders a screen inside a router of its own, as the application frame
// does, for screens that read their address or hold moves with unsaved edits.
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import type { ReactNode } from 'react';

export function inRouter(node: ReactNode, path = '/') {
  const router = createRouter({
    routeTree: createRootRoute({ component: () => node }),
    history: createMemoryHistory({ initialEntries: [path] }),
  });
  return { router, element: <RouterProvider router={router} /> };
}

// Radix tabs answer the pointer going down, not a click.
export function pressTab(tab: HTMLElement): void {
  tab.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
}
