import { describe, expect, it } from 'vitest';
import { trimBox } from '../../src/screens/staff/signatureTrim';
import { labelRoll, labelRows, tubeLabels } from '../../src/screens/labels/labelLayout';
import { tcpPort } from '../../src/screens/analyzers/analyzerDraft';
import type { OrderDetail } from '../../src/orders/orderDetail';
import { DEFAULT_LAB_SETTINGS } from '../../src/settings/labSettings';

describe('tube labels', () => {
  it.each([
    // The roll's page is one row of labels.
    [{ label_width_mm: 50, label_height_mm: 25, label_columns: 1, label_gap_mm: 2 }, [50, 25, 0]],
    [{ label_width_mm: 38, label_height_mm: 19, label_columns: 2, label_gap_mm: 3 }, [79, 19, 3]],
    [{ label_width_mm: 20, label_height_mm: 10, label_columns: 2, label_gap_mm: 0 }, [40, 10, 0]],
  ])('%j gives a page of %j', (sizes, [w, h, gap]) => {
    const roll = labelRoll({ ...DEFAULT_LAB_SETTINGS, ...sizes });
    expect([roll.pageWidthMm, roll.pageHeightMm, roll.gapMm]).toEqual([w, h, gap]);
  });

  it('fills rows across the roll', () => {
    expect(labelRows([1, 2, 3], 2)).toEqual([[1, 2], [3]]);
    expect(labelRows([1, 2, 3], 1)).toEqual([[1], [2], [3]]);
    expect(labelRows([], 2)).toEqual([]);
  });

  const detail = {
    order: { id: 'o', ordered_at: Date.UTC(2026, 11, 15, 19, 0) },
    patient: { name: 'Asha Verma', sex: 'female' },
    age_days_today: 30 * 365 + 10,
    samples: [
      { id: 'a', sample_no: '2612160001', sample_type: 'Serum' },
      { id: 'b', sample_no: '2612160002', sample_type: 'EDTA' },
    ],
  } as unknown as OrderDetail;

  it('prints on each label what the settings ask for, the date as the lab day of booking', () => {
    expect(tubeLabels(detail, DEFAULT_LAB_SETTINGS)).toEqual([
      { key: 'a', tubeNo: '2612160001', name: 'Asha Verma', ageSex: '30 y / F', sampleType: 'Serum', date: null },
      { key: 'b', tubeNo: '2612160002', name: 'Asha Verma', ageSex: '30 y / F', sampleType: 'EDTA', date: null },
    ]);
    const bare = { ...DEFAULT_LAB_SETTINGS, label_show_name: false, label_show_age_sex: false, label_show_sample_type: false, label_show_date: true };
    // 19:00 UTC on the 15th is the 16th in the lab.
    expect(tubeLabels(detail, bare)[0]).toEqual({ key: 'a', tubeNo: '2612160001', name: null, ageSex: null, sampleType: null, date: '16 Dec 2026' });
  });
});

describe('trimming a drawn signature', () => {
  // An image of width × height RGBA pixels, transparent but for the given ones.
  function image(width: number, height: number, drawn: [number, number][]): Uint8ClampedArray {
    const data = new Uint8ClampedArray(width * height * 4);
    for (const [x, y] of drawn) data[(y * width + x) * 4 + 3] = 255;
    return data;
  }

  it.each([
    ['nothing drawn', [], null],
    ['one dot in the middle', [[50, 20]], { x: 42, y: 12, width: 17, height: 17 }],
    ['a stroke', [[30, 10], [70, 25]], { x: 22, y: 2, width: 57, height: 32 }],
    ['at the corners the margin stops at the edge', [[0, 0], [99, 39]], { x: 0, y: 0, width: 100, height: 40 }],
    ['near the left edge', [[3, 30]], { x: 0, y: 22, width: 12, height: 17 }],
  ] as const)('%s', (_, drawn, box) => {
    expect(trimBox(image(100, 40, drawn as unknown as [number, number][]), 100, 40)).toEqual(box);
  });

  it('takes a faint pixel as drawn, a fully transparent coloured one as not', () => {
    const data = image(20, 20, []);
    data.set([255, 0, 0, 0], (5 * 20 + 5) * 4);
    expect(trimBox(data, 20, 20)).toBeNull();
    data[(5 * 20 + 5) * 4 + 3] = 1;
    expect(trimBox(data, 20, 20)).toEqual({ x: 0, y: 0, width: 14, height: 14 });
  });
});

describe('the analyzer port', () => {
  it.each([
    ['5100', 5100],
    [' 1 ', 1],
    ['65535', 65535],
    ['0', null],
    ['65536', null],
    ['abc', null],
    ['51.5', null],
    ['-1', null],
    ['', null],
    ['0000080', null],
  ])('%j is %j', (text, port) => {
    expect(tcpPort(text)).toBe(port);
  });
});
