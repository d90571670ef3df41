// Tube labels as the lab's label settings lay them out: one label per tube,
// on a roll of labels W × H mm, one or two across with a gap between them.
// Each row of the roll is one page of the print, the roll's width by one
// label's height, with no margins. Labels get no printer correction.
import { formatLabDate } from '../../app/labTime';
import type { LabSettings } from '../../settings/labSettings';
import { ageText } from '../../format/age';
import type { OrderDetail } from '../../orders/orderDetail';

export interface LabelRoll {
  labelWidthMm: number;
  labelHeightMm: number;
  columns: 1 | 2;
  gapMm: number;
  // The page given to the printer: one row of labels.
  pageWidthMm: number;
  pageHeightMm: number;
}

export function labelRoll(lab: LabSettings): LabelRoll {
  const columns = lab.label_columns === 2 ? 2 : 1;
  const gapMm = columns === 2 ? lab.label_gap_mm : 0;
  return {
    labelWidthMm: lab.label_width_mm,
    labelHeightMm: lab.label_height_mm,
    columns,
    gapMm,
    pageWidthMm: columns * lab.label_width_mm + (columns - 1) * gapMm,
    pageHeightMm: lab.label_height_mm,
  };
}

export interface TubeLabel {
  key: string;
  tubeNo: string;
  // The lines the settings ask for, in print order; absent ones left out.
  name: string | null;
  ageSex: string | null;
  sampleType: string | null;
  date: string | null;
}

const SEX_LETTER: Record<string, string> = { male: 'M', female: 'F', other: 'O' };

export function tubeLabels(d: OrderDetail, lab: LabSettings): TubeLabel[] {
  const p = d.patient;
  return d.samples.map((s) => ({
    key: s.id,
    tubeNo: s.sample_no,
    name: lab.label_show_name ? p.name : null,
    ageSex: lab.label_show_age_sex ? `${ageText(d.age_days_today)} / ${SEX_LETTER[p.sex] ?? p.sex}` : null,
    sampleType: lab.label_show_sample_type ? s.sample_type : null,
    date: lab.label_show_date ? formatLabDate(d.order.ordered_at) : null,
  }));
}

// The labels in rows of the roll's width.
export function labelRows<T>(labels: T[], columns: number): T[][] {
  const rows: T[][] = [];
  for (let i = 0; i < labels.length; i += columns) rows.push(labels.slice(i, i + columns));
  return rows;
}
