// The queries that read quality control's records (list_qc, qc_chart), and
// the texts the screen builds from them. The records' types are generated
// from the back end's declarations (src/generated/api.ts).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useCaller } from '../../app/SessionContext';
import type { QcChart, QcMaterial, QcRunOutcome } from '../../generated/api';

export const QC_KEY = ['qc'];
export const MATERIALS_KEY = ['qc', 'materials'];
export const chartKey = (materialId: string) => ['qc', 'chart', materialId];

export function useQcMaterials() {
  const call = useCaller();
  return useQuery({ queryKey: MATERIALS_KEY, queryFn: () => call('list_qc') });
}

export function useQcChart(materialId: string | null) {
  const call = useCaller();
  return useQuery({
    queryKey: chartKey(materialId ?? ''),
    queryFn: () => call('qc_chart', { material_id: materialId ?? '' }),
    enabled: materialId !== null,
  });
}

export function useRefreshQc(): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(() => client.invalidateQueries({ queryKey: QC_KEY }), [client]);
}

// "Target 100 ± 10", then " · Lot L-7" when there is a lot.
export function targetText(m: Pick<QcMaterial, 'mean' | 'sd' | 'lot'>): string {
  return `Target ${m.mean} ± ${m.sd}${m.lot === '' ? '' : ` · Lot ${m.lot}`}`;
}

// "W1_2s" → "1-2s", "WR_4s" → "R-4s", "W10x" → "10x".
export function ruleLabel(name: string): string {
  return name.replace(/^W/, '').replace(/_/g, '-');
}

export const REJECTED_TEXT = 'Rejected — do not report patient results for this test until corrected. ';
export const WARNING_TEXT = 'Warning. ';
export const IN_CONTROL_TEXT = 'In control.';

// What the screen says about a recorded run.
export function outcomeText(o: QcRunOutcome): string {
  const lead = o.rejected ? REJECTED_TEXT : o.violations.length > 0 ? WARNING_TEXT : IN_CONTROL_TEXT;
  return lead + o.violations.map(ruleLabel).join(', ');
}

const twoDecimals = (n: number | null) => (n === null ? '—' : n.toFixed(2));

// "Observed mean 100.00, SD 2.83 over 2 runs · Target 100 ± 10"; null
// without observed statistics (fewer than two runs).
export function observedText(chart: QcChart): string | null {
  if (!chart.observed) return null;
  const [mean, sd] = chart.observed;
  return (
    `Observed mean ${twoDecimals(mean)}, SD ${twoDecimals(sd)} over ${chart.runs.length} runs · ` +
    `Target ${chart.material.mean} ± ${chart.material.sd}`
  );
}
