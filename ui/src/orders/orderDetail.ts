// One order as `order_detail` and the change commands answer it. The page
// reads it once and then keeps the answers of its own changes; it is never
// polled nor re-read when the window regains focus.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useCaller } from '../app/SessionContext';
import type { DetailTest, OrderDetail } from '../generated/api';

export type { DetailTest, OrderDetail };

export const detailKey = (id: string) => ['orders', 'detail', id];

export function useOrderDetail(id: string) {
  const call = useCaller();
  return useQuery({
    queryKey: detailKey(id),
    queryFn: () => call('order_detail', { id }),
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
  return useCallback(async () => keep(await call('order_detail', { id })), [call, keep, id]);
}
