// Where the Levey-Jennings chart draws its points: runs spread evenly across
// the width (a single run in the middle), height by z-score clamped to ±4.
import type { QcRun } from '../../generated/api';

export const Z_LIMIT = 4;

export interface Plot {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type PointTone = 'rejected' | 'warning' | 'ok';

export interface ChartPoint {
  x: number;
  y: number;
  tone: PointTone;
  run: QcRun;
}

// A z the back end could not send (it overflowed) lies beyond every limit on
// the side of the mean its value is on.
export function drawnZ(z: number | null, run: QcRun, mean: number): number {
  const value = z ?? (run.value >= mean ? Infinity : -Infinity);
  return Math.max(-Z_LIMIT, Math.min(Z_LIMIT, value));
}

export function yOfZ(z: number, plot: Plot): number {
  return plot.top + ((Z_LIMIT - z) / (2 * Z_LIMIT)) * plot.height;
}

export function xOfIndex(i: number, count: number, plot: Plot): number {
  if (count <= 1) return plot.left + plot.width / 2;
  return plot.left + (i * plot.width) / (count - 1);
}

export function toneOf(run: QcRun, z: number | null): PointTone {
  if (run.rejected) return 'rejected';
  if (z === null || Math.abs(z) > 2) return 'warning';
  return 'ok';
}

export function chartPoints(runs: QcRun[], z: (number | null)[], mean: number, plot: Plot): ChartPoint[] {
  return runs.map((run, i) => ({
    x: xOfIndex(i, runs.length, plot),
    y: yOfZ(drawnZ(z[i] ?? null, run, mean), plot),
    tone: toneOf(run, z[i] ?? null),
    run,
  }));
}

// The horizontal lines: the mean and ±1, ±2, ±3 SD, with their labels.
export interface ChartLine {
  z: number;
  label: string;
  kind: 'mean' | 'sd1' | 'sd2' | 'sd3';
}

export const CHART_LINES: ChartLine[] = [3, 2, 1, 0, -1, -2, -3].map((z) => ({
  z,
  label: z === 0 ? 'x̄' : `${z > 0 ? '+' : ''}${z} SD`,
  kind: z === 0 ? 'mean' : (`sd${Math.abs(z)}` as ChartLine['kind']),
}));
