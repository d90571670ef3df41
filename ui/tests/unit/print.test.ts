import { afterEach, describe, expect, it, vi } from 'vitest';
import { typedCaller } from '../../src/bridge/invoke';
import { listPrinters, printPage, type PrintTarget } from '../../src/print/print';

// A caller that records each call and answers with what the test gives.
function recorder(answer: (command: string) => unknown) {
  const calls: Array<[string, unknown]> = [];
  const call = typedCaller(async (command, args) => {
    calls.push([command, args]);
    const a = answer(command);
    if (a instanceof Error) throw JSON.parse(a.message);
    return a;
  });
  return { calls, call };
}

const fail = (code: string, message: string) => () => new Error(JSON.stringify({ code, message }));

afterEach(() => vi.restoreAllMocks());

describe('printPage', () => {
  it.each<[string, PrintTarget, string, unknown]>([
    ['the dialog', { kind: 'dialog' }, 'print_page', {}],
    ['a printer with paper', { kind: 'printer', printer: 'Lab laser', widthMm: 100, heightMm: 50 }, 'print_to',
      { printer: 'Lab laser', width_mm: 100, height_mm: 50 }],
    ['a printer with its own paper', { kind: 'printer', printer: 'Lab laser' }, 'print_to',
      { printer: 'Lab laser', width_mm: null, height_mm: null }],
    ['a PDF file', { kind: 'pdf', path: '/home/lab/r.pdf', widthMm: 210, heightMm: 297 }, 'save_pdf',
      { path: '/home/lab/r.pdf', width_mm: 210, height_mm: 297 }],
  ])('%s goes to the program', async (_, target, command, args) => {
    const { calls, call } = recorder(() => null);
    const browserPrint = vi.fn();
    await expect(printPage(target, call, browserPrint)).resolves.toBe('printed');
    expect(calls).toEqual([[command, args]]);
    expect(browserPrint).not.toHaveBeenCalled();
  });

  it.each<[string, PrintTarget, string]>([
    ['print_page', { kind: 'dialog' }, 'no window'],
    ['print_to', { kind: 'printer', printer: 'Lab laser' }, 'no window'],
    ['save_pdf', { kind: 'pdf', path: '/r.pdf', widthMm: 210, heightMm: 297 }, 'Could not create the PDF: no window'],
  ])('without a window, %s hands the page to the browser', async (_, target, message) => {
    const { call } = recorder(fail('internal', message));
    const browserPrint = vi.fn();
    await expect(printPage(target, call, browserPrint)).resolves.toBe('browser');
    expect(browserPrint).toHaveBeenCalledTimes(1);
  });

  it('opens the browser print dialog by default', async () => {
    // The test page has no print of its own.
    const print = vi.fn();
    const before = window.print;
    window.print = print;
    try {
      const { call } = recorder(fail('internal', 'no window'));
      await expect(printPage({ kind: 'dialog' }, call)).resolves.toBe('browser');
      expect(print).toHaveBeenCalledTimes(1);
    } finally {
      window.print = before;
    }
  });

  it.each([
    ['internal', 'Printer "Lab laser" is not on this computer'],
    ['internal', 'Could not create the PDF: the path is not absolute'],
    ['internal', 'The printer did not answer'],
    ['internal', 'no window at all'],
    ['validation', 'no window'],
  ])('other failures reach the caller: %s "%s"', async (code, message) => {
    const { call } = recorder(fail(code, message));
    const browserPrint = vi.fn();
    await expect(printPage({ kind: 'printer', printer: 'Lab laser' }, call, browserPrint)).rejects.toEqual({
      code,
      message,
    });
    expect(browserPrint).not.toHaveBeenCalled();
  });
});

describe('listPrinters', () => {
  it('asks the program', async () => {
    const printers = [{ name: 'Lab laser', is_default: true }];
    const { calls, call } = recorder(() => printers);
    await expect(listPrinters(call)).resolves.toEqual(printers);
    expect(calls).toEqual([['list_printers', undefined]]);
  });
});
