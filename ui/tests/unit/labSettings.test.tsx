import { QueryClientProvider } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeQueryClient } from '../../src/app/queryClient';
import { SessionContext } from '../../src/app/SessionContext';
import type { SessionAction } from '../../src/app/session';
import { setTransport } from '../../src/bridge/invoke';
import {
  draftOf,
  logoProblem,
  LOGO_PROBLEM,
  MAX_LOGO_BYTES,
  NUMBER_PROBLEM,
  readNumber,
  recordOf,
  WHOLE_NUMBER_PROBLEM,
} from '../../src/screens/labSettings/draft';
import { SETTING_LABELS } from '../../src/screens/labSettings/labels';
import { LabSettingsScreen } from '../../src/screens/labSettings/LabSettingsScreen';
import { letterheadLines } from '../../src/screens/labSettings/LetterheadPreview';
import { LAB_SETTINGS_SECTIONS } from '../../src/screens/labSettings/sections';
import { SECTION_MEMBERS, WORKING_MEMBERS } from '../../src/screens/labSettings/fieldPlaces';
import { SettingsScreen } from '../../src/screens/settings/SettingsScreen';
import { SETTINGS_SECTIONS } from '../../src/screens/settings/sections';
import type { ReactNode } from 'react';
import { inRouter, pressTab } from './inRouter';
import { DEFAULT_LAB_SETTINGS, LAB_SETTINGS_KEYS, recordFrom, type LabSettings } from '../../src/settings/labSettings';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the record and its draft', () => {
  it('has the 67 members with their defaults', () => {
    expect(LAB_SETTINGS_KEYS).toHaveLength(67);
    expect(LAB_SETTINGS_KEYS[0]).toBe('lab_name');
    expect(LAB_SETTINGS_KEYS[66]).toBe('backup_hour');
    expect(Object.keys(SETTING_LABELS).sort()).toEqual([...LAB_SETTINGS_KEYS].sort());
  });

  it('reads an answer member by member', () => {
    const record = recordFrom({ lab_name: 'Sunrise', idle_minutes: '9', show_footer: 1, future_field: [1] });
    expect(record.lab_name).toBe('Sunrise');
    expect(record.idle_minutes).toBe(5); // a member of the wrong kind takes its default
    expect(record.show_footer).toBe(true);
    // A member this page does not know goes back as it came.
    expect((record as unknown as Record<string, unknown>).future_field).toEqual([1]);
    expect(recordFrom(null)).toEqual(DEFAULT_LAB_SETTINGS);
  });

  it('reads each number box by its member kind', () => {
    const cases: [Parameters<typeof readNumber>[0], string, number | null][] = [
      ['idle_minutes', '12', 12],
      ['idle_minutes', ' 7 ', 7],
      ['idle_minutes', '0', 0],
      ['idle_minutes', '4294967295', 4294967295],
      ['idle_minutes', '4294967296', null],
      ['idle_minutes', '1.5', null],
      ['idle_minutes', '-1', null],
      ['idle_minutes', '1e3', null],
      ['idle_minutes', '', null],
      ['printer_shift_mm', '-1.5', -1.5],
      ['printer_shift_mm', '+2', 2],
      ['name_size_pt', '20', 20],
      ['name_size_pt', '.5', 0.5],
      ['name_size_pt', '9.', 9],
      ['name_size_pt', '1e3', null],
      ['name_size_pt', 'abc', null],
      ['name_size_pt', '', null],
      ['name_size_pt', '-', null],
    ];
    for (const [key, text, wanted] of cases) expect([key, text, readNumber(key, text)]).toEqual([key, text, wanted]);
  });

  it('turns a draft back into the record, or names the first box without a number', () => {
    const record: LabSettings = { ...DEFAULT_LAB_SETTINGS, lab_name: ' Sunrise ', printer_shift_mm: -1.5 };
    expect(recordOf(draftOf(record))).toEqual({ ok: true, record });
    const draft = { ...draftOf(record), label_gap_mm: '2.5', printer_scale_pct: 'x' };
    expect(recordOf(draft)).toEqual({ ok: false, key: 'printer_scale_pct', problem: NUMBER_PROBLEM });
    expect(recordOf({ ...draft, printer_scale_pct: '100' })).toEqual({
      ok: false,
      key: 'label_gap_mm',
      problem: WHOLE_NUMBER_PROBLEM,
    });
  });

  it('takes only PNG and JPEG logos of at most 280000 bytes', () => {
    const png = 'data:image/png;base64,';
    expect(logoProblem('')).toBeNull();
    expect(logoProblem(png)).toBeNull();
    expect(logoProblem('data:image/jpeg;base64,/9j/')).toBeNull();
    expect(logoProblem(png + 'A'.repeat(MAX_LOGO_BYTES - png.length))).toBeNull();
    expect(logoProblem(png + 'A'.repeat(MAX_LOGO_BYTES - png.length + 1))).toBe(LOGO_PROBLEM);
    expect(logoProblem('data:image/gif;base64,R0lG')).toBe(LOGO_PROBLEM);
    expect(logoProblem('data:image/PNG;base64,AAAA')).toBe(LOGO_PROBLEM);
  });

  it('puts the letterhead details first, else the address, phone and email', () => {
    const contact = { address: '12 MG Road', phone: '', email: 'lab@example.in' };
    expect(letterheadLines({ ...contact, header_right_text: ' \n\t\n' })).toEqual(['12 MG Road', 'lab@example.in']);
    expect(letterheadLines({ ...contact, header_right_text: 'Line 1\n\nLine 2' })).toEqual(['Line 1', 'Line 2']);
  });
});

describe('the Lab settings screen', () => {
  let container: HTMLElement;
  let root: Root;
  let saved: Record<string, unknown>[];
  let stored: Record<string, unknown>;
  let dispatch: ReturnType<typeof vi.fn<(a: SessionAction) => void>>;

  async function settle() {
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }

  async function render(
    save: (settings: Record<string, unknown>) => Promise<unknown> = async (s) => s,
    screen: ReactNode = <LabSettingsScreen />,
  ) {
    saved = [];
    setTransport(async (command, args) => {
      if (command === 'get_settings') return stored;
      if (command === 'save_settings') {
        const settings = args.settings as Record<string, unknown>;
        saved.push(settings);
        return save(settings);
      }
      throw `Command ${command} not found`;
    });
    dispatch = vi.fn<(a: SessionAction) => void>();
    const session = { token: 'tok', lab_name: 'Sunrise', permissions: ['settings_manage', 'backup_manage'] };
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    const client = makeQueryClient(() => undefined);
    await act(async () =>
      root.render(
        <QueryClientProvider client={client}>
          <SessionContext.Provider value={{ state: { session, locked: false }, dispatch }}>
            {inRouter(screen).element}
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

  const tab = (name: string) => [...container.querySelectorAll('[role=tab]')].find((t) => t.textContent === name) as HTMLElement;
  const button = (name: string) =>
    [...container.querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement;
  const field = (label: string) => {
    const l = [...container.querySelectorAll('label')].find((x) => x.textContent === label);
    if (!l) throw new Error(`no field ${label}`);
    return document.getElementById(l.htmlFor) as HTMLInputElement;
  };
  async function click(element: HTMLElement) {
    await act(async () => (element.getAttribute('role') === 'tab' ? pressTab(element) : element.click()));
    await settle();
  }
  async function type(label: string, value: string) {
    const input = field(label);
    const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    await act(async () => {
      Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  it('offers every member in the section where problems are looked for', async () => {
    // Custom paper shows its sizes.
    stored = { ...DEFAULT_LAB_SETTINGS, lab_name: 'Sunrise', bill_paper: 'custom' };
    const seen = new Set<string>();
    const look = async (sections: { key: string; label: string }[], members: Record<string, readonly string[]>) => {
      for (const section of sections) {
        await click(tab(section.label));
        const here = [...container.querySelectorAll('[role=tabpanel] label')].map((l) => l.textContent ?? '');
        here.forEach((l) => seen.add(l));
        const wanted = (members[section.key] ?? []).map((k) => SETTING_LABELS[k as keyof LabSettings]);
        expect(here.filter((l) => Object.values(SETTING_LABELS).includes(l)).sort()).toEqual([...wanted].sort());
      }
    };
    await render();
    expect([...container.querySelectorAll('[role=tab]')].map((t) => t.textContent)).toEqual(
      LAB_SETTINGS_SECTIONS.map((s) => s.label),
    );
    await look(LAB_SETTINGS_SECTIONS, SECTION_MEMBERS);
    act(() => root.unmount());
    container.remove();
    // The working options are on the Settings screen.
    await render(undefined, <SettingsScreen />);
    await look(
      SETTINGS_SECTIONS.filter((s) => s.key in WORKING_MEMBERS),
      WORKING_MEMBERS,
    );
    const missing = Object.entries(SETTING_LABELS).filter(([, label]) => !seen.has(label));
    expect(missing).toEqual([]);
  });

  it('saves the whole record with the edits from several sections', async () => {
    stored = { ...DEFAULT_LAB_SETTINGS, lab_name: 'Sunrise', invoice_prefix: 'SR' };
    await render();
    expect(field('Lab name').value).toBe('Sunrise');
    await type('Lab name', ' Moonrise Labs ');
    await click(tab('Bills'));
    await type('Bill number prefix', 'MR');
    await click(tab('Lab profile'));
    expect(field('Lab name').value).toBe(' Moonrise Labs '); // kept across sections
    expect(container.textContent).toContain('Unsaved changes');
    await click(button('Save settings'));

    expect(saved).toHaveLength(1);
    expect(Object.keys(saved[0])).toEqual(LAB_SETTINGS_KEYS);
    expect(saved[0]).toEqual({ ...stored, lab_name: ' Moonrise Labs ', invoice_prefix: 'MR' });
    expect(container.querySelector('[role=status]')?.textContent).toBe('Settings saved');
    // The header's lab name follows.
    expect(dispatch).toHaveBeenCalledWith({
      type: 'signed-in',
      session: expect.objectContaining({ lab_name: ' Moonrise Labs ' }),
    });
  });

  it('saves the working options from the sections of the Settings screen', async () => {
    stored = { ...DEFAULT_LAB_SETTINGS, lab_name: 'Sunrise' };
    await render(undefined, <SettingsScreen />);
    await click(tab('General'));
    await type('Auto-lock after (minutes)', '15');
    await click(tab('Backup'));
    await type('Daily backup from (hour)', '21');
    await click(tab('General'));
    expect(field('Auto-lock after (minutes)').value).toBe('15'); // kept across sections
    await click(button('Save settings'));
    expect(saved).toHaveLength(1);
    expect(Object.keys(saved[0])).toEqual(LAB_SETTINGS_KEYS);
    expect(saved[0]).toEqual({ ...stored, idle_minutes: 15, backup_hour: 21 });
    expect(container.querySelector('[role=status]')?.textContent).toBe('Settings saved');
  });

  it("shows the back end's message, and names a box that holds no number without calling", async () => {
    stored = { ...DEFAULT_LAB_SETTINGS, lab_name: 'Sunrise' };
    await render(async () => Promise.reject({ code: 'validation', message: 'Backup hour must be 0-23' }), <SettingsScreen />);
    await click(tab('Backup'));
    await type('Daily backup from (hour)', '24');
    await click(button('Save settings'));
    const alerts = () => [...container.querySelectorAll('[role=alert]')].map((a) => a.textContent);
    expect(alerts()).toContain('Backup hour must be 0-23');

    expect(field('Daily backup from (hour)').getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field('Daily backup from (hour)'));

    // A box in another section: that section opens, its box has the focus.
    await type('Daily backup from (hour)', '20');
    await click(tab('General'));
    await type('Auto-lock after (minutes)', 'ten');
    await click(tab('Backup'));
    await click(button('Save settings'));
    expect(saved).toHaveLength(1);
    expect(alerts()).toContain(WHOLE_NUMBER_PROBLEM);
    expect(field('Auto-lock after (minutes)').getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field('Auto-lock after (minutes)'));
  });

  it('shows settings texts as text, never as markup', async () => {
    stored = {
      ...DEFAULT_LAB_SETTINGS,
      lab_name: '<b>Sunrise</b>',
      header_right_text: '<img src=x onerror=alert(1)>',
      report_footer: '<i>footer</i>',
    };
    await render();
    await click(tab('Letterhead'));
    const preview = container.querySelector('[aria-label="Letterhead preview"]')!;
    expect(preview.textContent).toContain('<b>Sunrise</b>');
    expect(preview.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(preview.textContent).toContain('<i>footer</i>');
    expect(preview.querySelector('b, i, img')).toBeNull();
  });

  it('says why it cannot show the settings', async () => {
    setTransport(async () => Promise.reject({ code: 'internal', message: 'json: expected value at line 1 column 1' }));
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    await act(async () =>
      root.render(
        <QueryClientProvider client={makeQueryClient(() => undefined)}>
          <SessionContext.Provider value={{ state: { session: { token: 't' }, locked: false }, dispatch: vi.fn() }}>
            {inRouter(<LabSettingsScreen />).element}
          </SessionContext.Provider>
        </QueryClientProvider>,
      ),
    );
    await settle();
    expect(container.querySelector('[role=alert]')?.textContent).toBe('json: expected value at line 1 column 1');
  });
});
