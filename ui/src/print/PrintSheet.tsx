// Puts a document into #print-root, the part of the page that printing shows.
// One screen may hold several (the order page's bill and its tube labels),
// each left in place after its print for a print dialog that is still open:
// only the one that printed last is shown, and only its paper size (its
// <style> with @page) applies. `claim` marks a new print: each new value
// makes that sheet the shown one. The switch is made on the page itself as
// the sheet is drawn, before any print is asked for.
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

function showOnly(own: HTMLElement) {
  for (const sheet of Array.from(own.parentElement?.children ?? [])) {
    if (!(sheet instanceof HTMLElement) || !sheet.classList.contains('print-sheet')) continue;
    const mine = sheet === own;
    sheet.hidden = !mine;
    for (const style of Array.from(sheet.querySelectorAll('style'))) style.media = mine ? 'all' : 'not all';
  }
}

export function PrintSheet({ children, claim }: { children: ReactNode; claim?: unknown }) {
  const wrapper = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (wrapper.current) showOnly(wrapper.current);
  }, [claim]);
  const target = document.getElementById('print-root');
  return target
    ? createPortal(
        <div className="print-sheet" ref={wrapper}>
          {children}
        </div>,
        target,
      )
    : null;
}
