// One order as `order_detail` and the change commands answer it. The page
// reads it once and then keeps the answers of its own changes; it is never
// polled nor re-read when the window regains focus.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useCaller } from '../../app/SessionContext';
import type { OrderCore } from './board';
import type { Patient } from '../../generated/api';

export interface DetailSample {
  id: string;
  version: number;
  sample_no: string;
  sample_type: string;
  status: string;
  collected_at: number | null;
  reject_reason: string | null;
}

export interface DetailTest {
  id: string;
  version: number;
  line_description: string;
  test_code: string;
  test_name: string;
  sample_id: string | null;
  outsourced_to: string | null;
  outsourced_at: number | null;
  external_received_at: number | null;
  cancelled_at: number | null;
  cancel_reason: string | null;
  flag?: string;
  cancelled_by_name?: string | null;
}

// One bill line as the invoice keeps it, amounts in paise.
export interface LineTotal {
  description: string;
  amount: number;
  discount: number;
  taxable: number;
  gst_rate_bp: number;
  gst: number;
  total: number;
}

export interface Invoice {
  id: string;
  invoice_no: string;
  order_id: string;
  fy: string;
  issued_at: number;
  totals: { lines: LineTotal[]; subtotal: number; discount: number; taxable: number; gst: number; grand_total: number };
  discount_reason: string;
}

export interface OrderDetail {
  order: OrderCore & {
    cancel_reason: string | null;
    notes: string | null;
  };
  patient: Patient;
  referrer_name: string | null;
  samples: DetailSample[];
  tests: DetailTest[];
  cancelled_tests: DetailTest[];
  invoice: Invoice | null;
  balance: { billed: number; paid: number; refunded: number; due: number } | null;
  reports: { report_no: number; reason: string | null; created_at: number }[];
  overdue: boolean;
  age_days_today: number;
}

export const detailKey = (id: string) => ['orders', 'detail', id];

export function useOrderDetail(id: string) {
  const call = useCaller();
  return useQuery({
    queryKey: detailKey(id),
    queryFn: () => call<OrderDetail>('order_detail', { id }),
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
}

// Keeps a change command's answer as the page's detail.
export function useKeepDetail(id: string): (d: OrderDetail) => void {
  const queryClient = useQueryClient();
  return useCallback((d: OrderDetail) => queryClient.setQueryData(detailKey(id), d), [queryClient, id]);
}

// Reads the order afresh and keeps it: the answer to a Conflict, when the
// user chooses to reload.
export function useReloadDetail(id: string): () => Promise<void> {
  const call = useCaller();
  const keep = useKeepDetail(id);
  return useCallback(async () => keep(await call<OrderDetail>('order_detail', { id })), [call, keep, id]);
}
