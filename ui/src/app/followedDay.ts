// The lab day a screen shows: today until the user picks another, so the
// screen turns over at the lab's midnight (it looks again every minute).
import { useEffect, useState } from 'react';
import { labDay } from './labTime';

export function useFollowedDay() {
  const [pickedDay, setDay] = useState<string | null>(null);
  const [, tick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => tick((n) => n + 1), 60_000);
    return () => clearInterval(timer);
  }, []);
  return { day: pickedDay ?? labDay(), pickedDay, setDay };
}
