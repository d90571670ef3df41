// The count of orders waiting for verification, read by the Verification
// screen's badge and refreshed after every save, release and send-back.
import { useQuery } from '@tanstack/react-query';
import { useCaller } from '../../app/SessionContext';

export const PENDING_KEY = ['results', 'pending'];

export function usePendingCount() {
  const call = useCaller();
  return useQuery({
    queryKey: PENDING_KEY,
    queryFn: () => call('pending_verification'),
    refetchInterval: 15_000,
  });
}
