// Reading the catalogue through the query cache, shared by the price list and
// the editors; every change to the catalogue refreshes both lists.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useCaller } from '../../app/SessionContext';

export const TESTS_KEY = ['catalog', 'tests'];
export const PACKAGES_KEY = ['catalog', 'packages'];

export function useTests() {
  const call = useCaller();
  return useQuery({ queryKey: TESTS_KEY, queryFn: () => call('list_tests') });
}

export function usePackages() {
  const call = useCaller();
  return useQuery({ queryKey: PACKAGES_KEY, queryFn: () => call('list_packages') });
}

export function refreshCatalog(client: QueryClient): Promise<void> {
  return client.invalidateQueries({ queryKey: ['catalog'] });
}

export function useRefreshCatalog(): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(() => refreshCatalog(client), [client]);
}
