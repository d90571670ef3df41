// Patients and referring doctors as save_patient, search_patients and
// list_referrers send them.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useCaller } from '../../app/SessionContext';

export interface Patient {
  id: string;
  version: number;
  patient_no: string;
  name: string;
  sex: string;
  // "YYYY-MM-DD", or null when an age was entered instead.
  dob: string | null;
  // The age in days on the lab day age_recorded_on ("YYYY-MM-DD").
  age_days: number;
  age_recorded_on: string;
  phone: string;
  whatsapp: string;
  address: string;
  created_at: number;
}

export interface Referrer {
  id: string;
  version: number;
  name: string;
  phone: string;
  active: boolean;
}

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
    queryFn: () => call<Patient[]>('search_patients', { q }),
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
    queryFn: () => call<Referrer[]>('list_referrers'),
    refetchOnMount: readOnOpen ? 'always' : true,
  });
}
