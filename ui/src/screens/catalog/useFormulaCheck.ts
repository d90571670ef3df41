// The formula check shown under a formula while the user types: the back end
// checks the text against the names of the test's parameters a moment after
// the last key press. A blank formula is no formula and is not checked.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useCaller } from '../../app/SessionContext';
import type { SessionArgs } from '../../generated/api';

export const FORMULA_CHECK_DELAY_MS = 250;

function useSettled<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return settled;
}

export function useFormulaCheck(formula: string, ownName: string, siblings: string[]) {
  const call = useCaller();
  // One key for the three inputs, so a change to any of them is one change.
  const asked = useSettled(JSON.stringify([formula, ownName, siblings]), FORMULA_CHECK_DELAY_MS);
  const [f, own, names] = JSON.parse(asked) as [string, string, string[]];
  const query = useQuery({
    queryKey: ['check_formula', asked],
    queryFn: () => call('check_formula', {
        formula: f,
        own_name: own,
        siblings: names,
      } satisfies SessionArgs<'check_formula'>),
    enabled: f.trim() !== '',
    staleTime: Infinity,
  });
  const current = asked === JSON.stringify([formula, ownName, siblings]);
  return { check: formula.trim() === '' ? undefined : query.data, pending: !current || query.isFetching, error: query.error };
}
