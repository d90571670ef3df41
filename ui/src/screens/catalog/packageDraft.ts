// The package editor's working copy and its reading into save_package's
// arguments: [id, version] for an edit (null for a new package) and the
// PackageInput. The package rules themselves are the back end's.
import { formatGstPercent, formatRupees, parseGstPercent, parseRupees } from './numbers';
import type { CatalogPackage, SessionArgs } from '../../generated/api';

export interface PackageDraft {
  key: [string, number] | null;
  code: string;
  name: string;
  price: string; // rupees
  gst: string; // percent
  active: boolean;
  testIds: string[]; // in the package's order
}

export function newPackageDraft(): PackageDraft {
  return { key: null, code: '', name: '', price: '0', gst: '0', active: true, testIds: [] };
}

export function draftFromPackage(p: CatalogPackage): PackageDraft {
  return {
    key: [p.id, p.version],
    code: p.code,
    name: p.name,
    price: formatRupees(p.price),
    gst: formatGstPercent(p.gst_rate_bp),
    active: p.active,
    testIds: [...p.test_ids],
  };
}

// A member is added once, at the end.
export function addMember(draft: PackageDraft, testId: string): PackageDraft {
  if (draft.testIds.includes(testId)) return draft;
  return { ...draft, testIds: [...draft.testIds, testId] };
}

export function removeMember(draft: PackageDraft, testId: string): PackageDraft {
  return { ...draft, testIds: draft.testIds.filter((id) => id !== testId) };
}

export function moveMember(draft: PackageDraft, index: number, step: -1 | 1): PackageDraft {
  const to = index + step;
  if (to < 0 || to >= draft.testIds.length) return draft;
  const testIds = [...draft.testIds];
  [testIds[index], testIds[to]] = [testIds[to], testIds[index]];
  return { ...draft, testIds };
}

// The sum of the members' own prices, to compare with the package price.
export function membersTotal(testIds: string[], priceOf: (id: string) => number | undefined): number {
  return testIds.reduce((sum, id) => sum + (priceOf(id) ?? 0), 0);
}

export type PackageResult =
  | { ok: true; args: SessionArgs<'save_package'> }
  | { ok: false; message: string };

export function buildPackageSave(draft: PackageDraft): PackageResult {
  const price = parseRupees(draft.price);
  if (price === null) return { ok: false, message: 'Price: enter rupees, for example 999 or 999.50' };
  const gst = parseGstPercent(draft.gst);
  if (gst === null) return { ok: false, message: 'GST %: enter 0 to 28' };
  return {
    ok: true,
    args: {
      id: draft.key,
      input: { code: draft.code, name: draft.name, price, gst_rate_bp: gst, active: draft.active, test_ids: [...draft.testIds] },
    },
  };
}
