// The lab board's records as `board` sends them, and the query that reads it.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useCaller } from '../../app/SessionContext';

export type OrderStatus = 'queue' | 'testing' | 'awaiting_verification' | 'completed' | 'cancelled';

// What the board's rows and the order page both say of an order itself.
export interface OrderCore {
  id: string;
  version: number;
  order_no: string;
  ordered_at: number;
  status: OrderStatus;
  testing_started_at: number | null;
  delivered_at: number | null;
}

export interface OrderRow extends OrderCore {
  patient_id: string;
  patient_name: string;
  patient_no: string;
  sex: string;
  age_days: number;
  phone: string;
  whatsapp: string;
  referrer_name: string | null;
  tests: string[];
  outsourced: number;
  max_tat_minutes: number;
  has_critical: boolean;
  grand_total: number | null;
  due: number | null;
  handover_note: string | null;
}

export interface Board {
  queue: OrderRow[];
  testing: OrderRow[];
  completed: OrderRow[];
  collected: OrderRow[];
  overdue_ids: string[];
}

export interface BoardFilter {
  day: string;
  days: number;
  q: string;
  include_earlier: boolean;
}

export const BOARD_KEY = ['orders', 'board'];
export const BOARD_REFRESH_MS = 15_000;

export function useBoard(filter: BoardFilter) {
  const call = useCaller();
  return useQuery({
    queryKey: [...BOARD_KEY, filter],
    queryFn: () => call<Board>('board', { ...filter }),
    refetchInterval: BOARD_REFRESH_MS,
    placeholderData: keepPreviousData,
  });
}

// The due sentence of mark_delivered, answered when money is still owed;
// the board then asks for a reason to hand over unpaid.
export function isDueRefusal(message: string): boolean {
  return message.includes('is still due on');
}
