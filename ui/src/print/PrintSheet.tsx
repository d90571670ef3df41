// Puts a document into #print-root, the part of the page that printing shows.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

export function PrintSheet({ children }: { children: ReactNode }) {
  const target = document.getElementById('print-root');
  return target ? createPortal(children, target) : null;
}
