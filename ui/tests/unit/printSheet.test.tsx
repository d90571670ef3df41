import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { PrintSheet } from '../../src/print/PrintSheet';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
let printRoot: HTMLElement;
let printBill!: () => void;
let printLabels!: () => void;

// The order page's two printed documents, each left in place after its print.
function Page() {
  const [bill, setBill] = useState<number | null>(null);
  const [labels, setLabels] = useState<number | null>(null);
  printBill = () => setBill((n) => (n ?? 0) + 1);
  printLabels = () => setLabels((n) => (n ?? 0) + 1);
  return (
    <>
      {bill !== null ? (
        <PrintSheet claim={bill}>
          <div className="bill" data-print={bill}>
            <style>{'@page { size: A5; margin: 0; }'}</style>
          </div>
        </PrintSheet>
      ) : null}
      {labels !== null ? (
        <PrintSheet claim={labels}>
          <div className="labels">
            <style>{'@page { size: 50mm 25mm; margin: 0; }'}</style>
          </div>
        </PrintSheet>
      ) : null}
    </>
  );
}

// What a print would show: the documents not hidden, and the paper sizes in force.
function printed() {
  const shown = [...printRoot.children]
    .filter((c) => !(c as HTMLElement).hidden)
    .map((c) => {
      const doc = c.firstElementChild as HTMLElement;
      return doc.dataset.print ? `${doc.className} ${doc.dataset.print}` : doc.className;
    });
  const papers = [...printRoot.querySelectorAll('style')].filter((s) => s.media !== 'not all').map((s) => s.textContent);
  return { shown, papers };
}

beforeEach(async () => {
  printRoot = document.createElement('div');
  printRoot.id = 'print-root';
  document.body.append(printRoot);
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<Page />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  printRoot.remove();
});

describe('documents laid out for printing', () => {
  it('shows only the one printed last, with only its paper', async () => {
    await act(async () => printBill());
    expect(printed()).toEqual({ shown: ['bill 1'], papers: ['@page { size: A5; margin: 0; }'] });
    await act(async () => printLabels());
    expect(printed()).toEqual({ shown: ['labels'], papers: ['@page { size: 50mm 25mm; margin: 0; }'] });
    // The bill again, its sheet still in place from before.
    await act(async () => printBill());
    expect(printed()).toEqual({ shown: ['bill 2'], papers: ['@page { size: A5; margin: 0; }'] });
    await act(async () => printLabels());
    expect(printed().shown).toEqual(['labels']);
  });
});
