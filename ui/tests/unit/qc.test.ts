import { describe, expect, it } from 'vitest';
import { CHART_LINES, chartPoints, drawnZ, toneOf, xOfIndex, yOfZ, type Plot } from '../../src/screens/qc/chartGeometry';
import type { QcChart, QcRun } from '../../src/generated/api';
import { observedText, outcomeText, ruleLabel, targetText } from '../../src/screens/qc/qc';

const plot: Plot = { left: 0, top: 0, width: 100, height: 80 };
const run = (value: number, rejected = false, violations: string[] = []): QcRun => ({
  id: `r${value}`,
  value,
  at: 0,
  violations,
  rejected,
  comment: '',
});

describe('run answers', () => {
  it.each([
    [{ violations: [], rejected: false }, 'In control.'],
    [{ violations: ['W1_2s'], rejected: false }, 'Warning. 1-2s'],
    [
      { violations: ['W1_3s', 'W2_2s', 'WR_4s', 'W4_1s', 'W10x'], rejected: true },
      'Rejected — do not report patient results for this test until corrected. 1-3s, 2-2s, R-4s, 4-1s, 10x',
    ],
  ])('%j reads %s', (outcome, text) => {
    expect(outcomeText(outcome)).toBe(text);
  });
  it('drops the W and shows the underscore as a hyphen', () => {
    expect(['W1_2s', 'WR_4s', 'W10x'].map(ruleLabel)).toEqual(['1-2s', 'R-4s', '10x']);
  });
});

describe('material texts', () => {
  it('give the target and the lot only when there is one', () => {
    expect(targetText({ mean: 100, sd: 10, lot: '' })).toBe('Target 100 ± 10');
    expect(targetText({ mean: 4.5, sd: 0.25, lot: 'L-7' })).toBe('Target 4.5 ± 0.25 · Lot L-7');
  });
  it('observed statistics from two runs on', () => {
    const chart = (observed: QcChart['observed'], runs: QcRun[]): QcChart => ({
      material: { id: 'm', version: 1, label: 'A · B', parameter_id: 'p', name: 'C', level: 'Normal', lot: '', mean: 100, sd: 10, active: true },
      runs,
      z: runs.map(() => 0),
      observed,
    });
    expect(observedText(chart(null, [run(98)]))).toBeNull();
    expect(observedText(chart([100, 2.8284271247461903], [run(98), run(102)]))).toBe(
      'Observed mean 100.00, SD 2.83 over 2 runs · Target 100 ± 10',
    );
  });
});

describe('chart geometry', () => {
  it('spreads runs evenly and centres a single one', () => {
    expect(xOfIndex(0, 1, plot)).toBe(50);
    expect([0, 1, 2].map((i) => xOfIndex(i, 3, plot))).toEqual([0, 50, 100]);
  });
  it('clamps z to ±4, and draws an overflowed z at the edge on its side of the mean', () => {
    expect(yOfZ(4, plot)).toBe(0);
    expect(yOfZ(0, plot)).toBe(40);
    expect(yOfZ(-4, plot)).toBe(80);
    expect(drawnZ(9, run(190), 100)).toBe(4);
    expect(drawnZ(-1.5, run(85), 100)).toBe(-1.5);
    expect(drawnZ(null, run(1e308), 100)).toBe(4);
    expect(drawnZ(null, run(-1e308), 100)).toBe(-4);
  });
  it('colours rejected runs red, runs beyond 2 SD amber, others teal', () => {
    expect(toneOf(run(131, true), 3.1)).toBe('rejected');
    expect(toneOf(run(125), 2.5)).toBe('warning');
    expect(toneOf(run(120), 2)).toBe('ok');
    expect(toneOf(run(1e308), null)).toBe('warning');
    const points = chartPoints([run(85), run(1e308)], [-1.5, null], 100, plot);
    expect(points.map((p) => [p.x, p.y, p.tone])).toEqual([
      [0, 55, 'ok'],
      [100, 0, 'warning'],
    ]);
  });
  it('labels the lines with signed SDs and the mean', () => {
    expect(CHART_LINES.map((l) => l.label)).toEqual(['+3 SD', '+2 SD', '+1 SD', 'x̄', '-1 SD', '-2 SD', '-3 SD']);
  });
});
