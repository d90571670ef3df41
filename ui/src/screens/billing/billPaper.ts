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

// Standard or custom paper as the bill uses it, turned for landscape.
function ownPaperMm(lab: LabSettings): [number, number] {
  const [w, h] = lab.bill_paper === 'custom' ? [lab.bill_custom_width_mm, lab.bill_custom_height_mm] : (STANDARD[lab.bill_paper] ?? STANDARD.a5);
  return lab.bill_orientation === 'landscape' ? [h, w] : [w, h];
}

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
  const [w, h] = ownPaperMm(lab);
  const smallerThanA4 = w * h < 210 * 297;
  if (lab.bill_placement === 'a4-top' && smallerThanA4) {
    return { kind: 'page', widthMm: 210, heightMm: 297, contentWidthMm: Math.min(w, 210) };
  }
  return { kind: 'page', widthMm: w, heightMm: h, contentWidthMm: w };
}

// The sizes that suit the bill's paper, before the lab's own percentages:
// A5 is the measure, larger paper prints a little larger, smaller paper
// smaller (by area, so a short landscape bill still fits its one page).
export interface BillSizes {
  fontPt: number;
  logoMm: number;
  namePt: number;
  detailsPt: number;
}

export function billSizes(lab: LabSettings): BillSizes {
  const paper = billPaper(lab);
  if (paper.kind === 'thermal') return { fontPt: 8, logoMm: 12, namePt: 11, detailsPt: 8 };
  if (paper.kind === 'dot_matrix') return { fontPt: 10, logoMm: 0, namePt: 12, detailsPt: 10 };
  const [w, h] = ownPaperMm(lab);
  const f = Math.min(1.1, Math.max(0.8, Math.sqrt((w * h) / (148 * 210))));
  const round = (n: number) => Math.round(n * 10) / 10;
  return { fontPt: round(9.5 * f), logoMm: round(14 * f), namePt: round(16 * f), detailsPt: round(8.5 * f) };
}

// A bill wider than it is long (landscape paper, the half-length continuous
// form) sets its facts two to a line, so a short page still holds it.
export function billWide(lab: LabSettings): boolean {
  const paper = billPaper(lab);
  if (paper.kind === 'thermal') return false;
  if (paper.kind === 'dot_matrix') return paper.widthMm! > paper.heightMm!;
  const [w, h] = ownPaperMm(lab);
  return w > h;
}

// The printer correction applies to bills printed on A4 and A5 sheets, as to
// reports; receipts, continuous forms and other sizes are printed as laid out.
export function billCorrected(paper: BillPaper): boolean {
  if (paper.kind !== 'page' || paper.widthMm === null || paper.heightMm === null) return false;
  const sides = [paper.widthMm, paper.heightMm].sort((a, b) => a - b).join('x');
  return sides === '210x297' || sides === '148x210';
}
