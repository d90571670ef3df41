import { describe, expect, it } from 'vitest';
import { labDay } from '../../src/app/labTime';

describe('labDay', () => {
  it.each([
    [Date.UTC(2026, 11, 15, 18, 29, 59), '2026-12-15'], // 23:59:59 in the lab
    [Date.UTC(2026, 11, 15, 18, 30), '2026-12-16'], // midnight in the lab
    [Date.UTC(2026, 11, 31, 20, 0), '2027-01-01'],
  ])('gives the lab calendar day of %i', (ms, day) => {
    expect(labDay(ms)).toBe(day);
  });
});
