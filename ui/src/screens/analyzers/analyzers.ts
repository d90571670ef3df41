// The queries that read (and poll) the analyzers' records: list_analyzers,
// analyzer_status and analyzer_queue. The records' types are generated from
// the back end's declarations (src/generated/api.ts).
import { useQuery } from '@tanstack/react-query';
import { useCaller } from '../../app/SessionContext';
import type { LinkStatus, SessionArgs } from '../../generated/api';

export const ANALYZERS_KEY = ['analyzers'];
export const STATUS_KEY = ['analyzers', 'status'];
export const queueKey = (includeUnmatched: boolean) => ['analyzers', 'queue', includeUnmatched];

export const STATUS_POLL_MS = 3000;
export const QUEUE_POLL_MS = 10000;

export function useAnalyzers() {
  const call = useCaller();
  return useQuery({ queryKey: ANALYZERS_KEY, queryFn: () => call('list_analyzers') });
}

export function useLinkStatus() {
  const call = useCaller();
  return useQuery({
    queryKey: STATUS_KEY,
    queryFn: () => call('analyzer_status'),
    refetchInterval: STATUS_POLL_MS,
  });
}

export function useAnalyzerQueue(includeUnmatched: boolean) {
  const call = useCaller();
  return useQuery({
    queryKey: queueKey(includeUnmatched),
    queryFn: () => call('analyzer_queue', {
        include_unmatched: includeUnmatched,
      } satisfies SessionArgs<'analyzer_queue'>),
    refetchInterval: QUEUE_POLL_MS,
  });
}

// "Listening", or "Connected" with the peer.
export function linkStateText(s: LinkStatus): string {
  if (!s.running) return 'Stopped';
  return s.peer ? `Connected: ${s.peer}` : 'Listening';
}
