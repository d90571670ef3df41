// Moving the catalogue in and out through files the user chooses: the tests
// CSV export and import, the Tavrosk lab test list import and the starter
// catalogue. Each action answers the sentence to show, or throws the back
// end's ApiError; a cancelled file choice answers null.
import { useCallback } from 'react';
import { useCaller } from '../../app/SessionContext';
import { usePathChooser } from '../../components/PathChooser';
import { useRefreshCatalog } from './catalogQueries';
import type { TavroskImportReply } from '../../generated/api';

const CSV_FILTER = { name: 'Tests CSV', extensions: ['csv'] };
const TAVROSK_FILTER = { name: 'Tavrosk lab test list', extensions: ['json'] };

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function csvImportSummary([created, updated]: [number, number]): string {
  return `Tests CSV imported: ${plural(created, 'test', 'tests')} added, ${updated} updated.`;
}

export function tavroskSummary(reply: TavroskImportReply): string {
  const added = `Tavrosk list imported: ${plural(reply.created, 'test', 'tests')} added.`;
  if (reply.skipped.length === 0) return added;
  return `${added} Already in the catalogue, left out: ${reply.skipped.join(', ')}.`;
}

export function useCatalogFiles() {
  const call = useCaller();
  const refresh = useRefreshCatalog();
  const { choose, prompt } = usePathChooser();

  const pick = useCallback(
    async (mode: 'open' | 'save', title: string, filter: typeof CSV_FILTER, defaultPath?: string) => {
      const chosen = await choose(mode, { title, filters: [filter], defaultPath });
      return typeof chosen === 'string' ? chosen : null;
    },
    [choose],
  );

  const exportCsv = useCallback(async () => {
    const dest = await pick('save', 'Export tests CSV', CSV_FILTER, 'tests.csv');
    if (dest === null) return null;
    await call('export_tests_csv', { dest });
    return `Tests CSV saved to ${dest}`;
  }, [call, pick]);

  const importCsv = useCallback(async () => {
    const path = await pick('open', 'Import tests CSV', CSV_FILTER);
    if (path === null) return null;
    try {
      return csvImportSummary(await call('import_tests_csv', { path }));
    } finally {
      // Rows before a failing one stay saved.
      await refresh();
    }
  }, [call, pick, refresh]);

  const importTavrosk = useCallback(async () => {
    const path = await pick('open', 'Import Tavrosk lab test list', TAVROSK_FILTER);
    if (path === null) return null;
    const reply = await call('import_tavrosk_catalog', { path });
    await refresh();
    return tavroskSummary(reply);
  }, [call, pick, refresh]);

  const seed = useCallback(async () => {
    const created = await call('seed_catalog');
    await refresh();
    return `Starter catalogue loaded: ${plural(created, 'test', 'tests')} and their packages.`;
  }, [call, refresh]);

  return { exportCsv, importCsv, importTavrosk, seed, prompt };
}
