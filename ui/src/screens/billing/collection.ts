// The collection report of a span of lab days, as collection_detail answers it.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useCaller } from '../../app/SessionContext';

export interface ModeTotal {
  mode: string;
  payments: number;
  refunds: number;
  count: number;
}
export interface CollectionDetail {
  summary: { by_mode: ModeTotal[]; net: number; billed: number; discount: number; invoices: number };
  refunds: number;
  outstanding: number;
  transactions: {
    at: number;
    kind: string;
    amount: number;
    mode: string;
    reference: string;
    reason: string;
    bill_no: string;
    order_id: string;
    patient_name: string;
    by_name: string | null;
  }[];
  dues: { order_id: string; bill_no: string; issued_at: number; patient_name: string; phone: string; total: number; due: number }[];
  daily: { day: string; collected: number; billed: number }[];
  by_staff: { name: string; collected: number; count: number }[];
}

export const COLLECTION_KEY = ['billing', 'collection'];
export const COLLECTION_REFRESH_MS = 60_000;

// Whether the page is on screen; the report is not re-read while it is hidden.
function usePageVisible(): boolean {
  const [visible, setVisible] = useState(() => typeof document === 'undefined' || document.visibilityState !== 'hidden');
  useEffect(() => {
    const onChange = () => setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, []);
  return visible;
}

// Re-read every minute while shown. The next read is planned only after the
// last one answered, so two never overlap.
export function useCollection(day: string, days: number) {
  const call = useCaller();
  const visible = usePageVisible();
  return useQuery({
    queryKey: [...COLLECTION_KEY, day, days],
    queryFn: () => call<CollectionDetail>('collection_detail', { day, days }),
    refetchInterval: visible ? COLLECTION_REFRESH_MS : false,
    refetchIntervalInBackground: false,
    placeholderData: keepPreviousData,
  });
}
