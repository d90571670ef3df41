// The collection report of a span of lab days, as collection_detail answers it.
// Its type is generated from the back end's declaration (src/generated/api.ts).
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useCaller } from '../../app/SessionContext';
import type { SessionArgs } from '../../generated/api';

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
    queryFn: () => call('collection_detail', { day, days } satisfies SessionArgs<'collection_detail'>),
    refetchInterval: visible ? COLLECTION_REFRESH_MS : false,
    refetchIntervalInBackground: false,
    placeholderData: keepPreviousData,
  });
}
