import { describe, expect, it, vi } from 'vitest';
import { CRASH_HEADING, showCrashPanelIfEmpty } from '../../src/bridge/crashPanel';
import {
  REPORT_LIMIT,
  cutReport,
  describeRejection,
  describeScriptError,
  installErrorReporting,
} from '../../src/bridge/errorReports';

describe('report text', () => {
  it('cuts to 2000 characters, counting characters not UTF-16 units', () => {
    expect(cutReport('a'.repeat(2500))).toHaveLength(REPORT_LIMIT);
    expect(cutReport('short')).toBe('short');
    const emoji = '😀'.repeat(2100);
    expect(Array.from(cutReport(emoji))).toHaveLength(REPORT_LIMIT);
    expect(cutReport(emoji)).toBe('😀'.repeat(REPORT_LIMIT));
  });

  it('describes a script error by message and stack, else file and line', () => {
    const error = new Error('x is undefined');
    error.stack = 'Error: x is undefined\n  at f (app.js:1:2)';
    expect(describeScriptError({ message: 'Uncaught x is undefined', error })).toBe(
      'Uncaught x is undefined\nError: x is undefined\n  at f (app.js:1:2)',
    );
    expect(describeScriptError({ message: 'Script error.', filename: 'dunmara://app/a.js', lineno: 12 })).toBe(
      'Script error.\ndunmara://app/a.js:12',
    );
    expect(describeScriptError({ message: 'long', error: { stack: 's'.repeat(3000) } })).toHaveLength(REPORT_LIMIT);
  });

  it('describes unhandled rejections, except error records', () => {
    const error = new Error('failed');
    error.stack = 'at g';
    expect(describeRejection(error)).toBe('unhandled: failed\nat g');
    expect(describeRejection('text')).toBe('unhandled: text\n');
    expect(describeRejection({ code: 'locked', message: 'Locked' })).toBeNull();
    expect(describeRejection({ code: 'x' })).toBeNull();
    expect(describeRejection(new Error('y'.repeat(3000)))).toHaveLength(REPORT_LIMIT);
  });
});

describe('installed reporting', () => {
  it('reports script errors and rejections through the report call, ignoring its failures', async () => {
    const sent: string[] = [];
    const report = vi.fn(async (message: string) => {
      sent.push(message);
      throw { code: 'internal', message: 'log failed' };
    });
    const onScriptError = vi.fn();
    const uninstall = installErrorReporting(window, { report, onScriptError });

    const error = new Error('kaput');
    error.stack = 'stack-line';
    window.dispatchEvent(new ErrorEvent('error', { message: 'kaput', error }));
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown };
    rejection.reason = new Error('lost');
    (rejection.reason as Error).stack = 'st';
    window.dispatchEvent(rejection);
    const apiRejection = new Event('unhandledrejection') as Event & { reason: unknown };
    apiRejection.reason = { code: 'validation', message: 'no' };
    window.dispatchEvent(apiRejection);
    uninstall();
    window.dispatchEvent(new ErrorEvent('error', { message: 'after uninstall' }));
    await Promise.resolve();

    expect(sent).toEqual(['kaput\nstack-line', 'unhandled: lost\nst']);
    expect(onScriptError).toHaveBeenCalledWith('kaput\nstack-line');
  });

  it('a report call that throws at once does not break the handler', () => {
    const uninstall = installErrorReporting(window, {
      report: () => {
        throw new Error('bridge missing');
      },
    });
    expect(() => window.dispatchEvent(new ErrorEvent('error', { message: 'e' }))).not.toThrow();
    uninstall();
  });
});

describe('crash panel', () => {
  it('takes the place of an application that drew nothing, with a working Reload', () => {
    const page = document.createElement('div');
    const root = document.createElement('div');
    page.append(root);
    document.body.append(page);
    const reload = vi.fn();
    expect(showCrashPanelIfEmpty(root, 'TypeError: boom\nat x', reload)).toBe(true);
    // a second error adds no second panel
    expect(showCrashPanelIfEmpty(root, 'again', reload)).toBe(false);
    expect(page.querySelectorAll('.crash-panel')).toHaveLength(1);
    expect(page.querySelector('h1')?.textContent).toBe(CRASH_HEADING);
    expect(page.querySelector('pre')?.textContent).toBe('TypeError: boom\nat x');
    const button = page.querySelector('button')!;
    expect(button.textContent).toBe('Reload');
    button.click();
    expect(reload).toHaveBeenCalledOnce();
    page.remove();
  });

  it('leaves a drawn application alone', () => {
    const root = document.createElement('div');
    root.append(document.createElement('main'));
    expect(showCrashPanelIfEmpty(root, 'e', () => undefined)).toBe(false);
    expect(root.children).toHaveLength(1);
  });
});
