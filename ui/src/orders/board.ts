// The lab board's records as `board` sends them, and the query that reads it.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useCaller } from '../app/SessionContext';
import { sentenceValues } from '../bridge/sentences';
import { sentences, type OrderRow, type OrderStatus } from '../generated/api';

export type { OrderRow, OrderStatus };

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
    queryFn: () => call('board', { ...filter }),
    refetchInterval: BOARD_REFRESH_MS,
    placeholderData: keepPreviousData,
  });
}

// The due sentence of mark_delivered, answered when money is still owed;
// the board then asks for a reason to hand over unpaid.
export function isDueRefusal(message: string): boolean {
  return sentenceValues(sentences.still_due, message) !== null;
}
