// The bill's paper from the lab settings: its size in millimetres (none for
// receipt rolls, which keep the printer's own paper) and the kind of layout.
import type { LabSettings } from '../../settings/labSettings';

export type BillKind = 'page' | 'thermal' | 'dot_matrix';

export interface BillPaper {
  kind: BillKind;
  // The sheet the printer is given.
  widthMm: number | null;
  heightMm: number | null;
  // The bill's own width on that sheet (the A4-top placement prints a small
  // bill at the top of an A4 page).
  contentWidthMm: number;
}

const STANDARD: Record<string, [number, number]> = { a4: [210, 297], a5: [148, 210], a6: [105, 148] };

export function billPaper(lab: LabSettings): BillPaper {
  switch (lab.bill_paper) {
    case 'thermal_80':
      return { kind: 'thermal', widthMm: null, heightMm: null, contentWidthMm: 72 };
    case 'thermal_58':
      return { kind: 'thermal', widthMm: null, heightMm: null, contentWidthMm: 48 };
    // Continuous forms 9.5 in wide, 5.5 or 11 in long.
    case 'dot_matrix_half':
      return { kind: 'dot_matrix', widthMm: 241.3, heightMm: 139.7, contentWidthMm: 241.3 };
    case 'dot_matrix_full':
      return { kind: 'dot_matrix', widthMm: 241.3, heightMm: 279.4, contentWidthMm: 241.3 };
  }
  let [w, h] = lab.bill_paper === 'custom' ? [lab.bill_custom_width_mm, lab.bill_custom_height_mm] : (STANDARD[lab.bill_paper] ?? STANDARD.a5);
  if (lab.bill_orientation === 'landscape') [w, h] = [h, w];
  const smallerThanA4 = w * h < 210 * 297;
  if (lab.bill_placement === 'a4-top' && smallerThanA4) {
    return { kind: 'page', widthMm: 210, heightMm: 297, contentWidthMm: Math.min(w, 210) };
  }
  return { kind: 'page', widthMm: w, heightMm: h, contentWidthMm: w };
}
