// Finding patients and listing referring doctors (search_patients,
// list_referrers); their types are the generated Patient and Referrer.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useCaller } from '../../app/SessionContext';
import type { SessionArgs } from '../../generated/api';

export const REFERRERS_KEY = ['referrers'];
export const SEARCH_DELAY_MS = 300;

// The search waits until typing pauses: every search is audited, so not
// every keystroke should make one.
export function usePatientSearch(text: string) {
  const call = useCaller();
  const [q, setQ] = useState(text.trim());
  useEffect(() => {
    const timer = setTimeout(() => setQ(text.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return useQuery({
    queryKey: ['patients', 'search', q],
    queryFn: () => call('search_patients', { q } satisfies SessionArgs<'search_patients'>),
    enabled: q.length > 0,
  });
}

// readOnOpen: read the list again whenever the screen opens, even when the
// last read is only seconds old (the Doctors page lists doctors added
// elsewhere at once).
export function useReferrers({ readOnOpen = false }: { readOnOpen?: boolean } = {}) {
  const call = useCaller();
  return useQuery({
    queryKey: REFERRERS_KEY,
    queryFn: () => call('list_referrers'),
    refetchOnMount: readOnOpen ? 'always' : true,
  });
}
