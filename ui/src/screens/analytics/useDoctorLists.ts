// Every doctor's tests and days of a dashboard, once they have been read
// (see readDashboard): null until then, or 'failed'.
import { useEffect, useState } from 'react';
import type { DoctorLists, LoadedDashboard } from './dashboardParts';

export function useDoctorLists(d: LoadedDashboard): DoctorLists | null | 'failed' {
  const [read, setRead] = useState<{ from: LoadedDashboard; lists: DoctorLists | 'failed' } | null>(null);
  useEffect(() => {
    if (d.doctorListsNow) return;
    let live = true;
    d.doctorLists.then(
      (lists) => live && setRead({ from: d, lists }),
      () => live && setRead({ from: d, lists: 'failed' }),
    );
    return () => {
      live = false;
    };
  }, [d]);
  if (d.doctorListsNow) return d.doctorListsNow;
  return read?.from === d ? read.lists : null;
}
