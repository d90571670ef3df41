// The analyzers' records as list_analyzers, analyzer_status and
// analyzer_queue send them, and the queries that read (and poll) them.
import { useQuery } from '@tanstack/react-query';
import { useCaller } from '../../app/SessionContext';

export interface AnalyzerRow {
  id: string;
  version: number;
  name: string;
  profile: string; // JSON text, stored as sent
  transport: string; // JSON text, stored as sent
  active: boolean;
}

export interface LinkStatus {
  id: string | null;
  running: boolean;
  peer: string | null;
  received: number;
  last_warning: string | null;
  last_event_at: number | null;
}

export interface QueueRow {
  id: string;
  version: number;
  analyzer_id: string;
  analyzer_name: string;
  sample_no: string;
  analyzer_code: string;
  parameter_id: string | null;
  parameter_label: string | null;
  result_id: string | null;
  order_id: string | null;
  value: string;
  unit: string;
  instrument_flags: string;
  measured_at: number | null;
  created_at: number;
  status: 'pending' | 'unmatched' | 'accepted' | 'rejected';
}

export const ANALYZERS_KEY = ['analyzers'];
export const STATUS_KEY = ['analyzers', 'status'];
export const queueKey = (includeUnmatched: boolean) => ['analyzers', 'queue', includeUnmatched];

export const STATUS_POLL_MS = 3000;
export const QUEUE_POLL_MS = 10000;

export function useAnalyzers() {
  const call = useCaller();
  return useQuery({ queryKey: ANALYZERS_KEY, queryFn: () => call<AnalyzerRow[]>('list_analyzers') });
}

export function useLinkStatus() {
  const call = useCaller();
  return useQuery({
    queryKey: STATUS_KEY,
    queryFn: () => call<LinkStatus[]>('analyzer_status'),
    refetchInterval: STATUS_POLL_MS,
  });
}

export function useAnalyzerQueue(includeUnmatched: boolean) {
  const call = useCaller();
  return useQuery({
    queryKey: queueKey(includeUnmatched),
    queryFn: () => call<QueueRow[]>('analyzer_queue', { include_unmatched: includeUnmatched }),
    refetchInterval: QUEUE_POLL_MS,
  });
}

// "Listening", or "Connected" with the peer.
export function linkStateText(s: LinkStatus): string {
  if (!s.running) return 'Stopped';
  return s.peer ? `Connected: ${s.peer}` : 'Listening';
}
