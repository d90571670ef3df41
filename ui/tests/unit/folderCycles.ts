// The folders of the front end as a graph: an edge from each folder to every
// other folder one of its files imports. A cycle of any length means a lower
// folder reaches back up, and the layers no longer hold.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';

export interface FolderEdge {
  from: string;
  to: string;
  // one import that makes the edge: "file -> specifier"
  example: string;
}

// Static, side-effect, re-export and dynamic imports of relative paths.
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]*)['"]/g;

export function importsOf(source: string): string[] {
  return [...source.matchAll(IMPORT)].map((m) => m[1]);
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

// `files` maps a path under the root to its text.
export function folderEdges(files: Map<string, string>): FolderEdge[] {
  const edges = new Map<string, FolderEdge>();
  for (const [file, text] of files) {
    const from = dirname(file);
    for (const spec of importsOf(text)) {
      const target = normalize(join(from, spec));
      // "./x" names a file in the folder, "../y" may name a folder itself
      const to = files.has(`${target}.ts`) || files.has(`${target}.tsx`) || /\.\w+$/.test(spec) ? dirname(target) : target;
      if (to === from) continue;
      const key = `${from}\n${to}`;
      if (!edges.has(key)) edges.set(key, { from, to, example: `${file} -> ${spec}` });
    }
  }
  return [...edges.values()];
}

// Every cycle's folders (strongly connected components of more than one).
export function folderCycles(edges: FolderEdge[]): string[][] {
  const next = new Map<string, string[]>();
  for (const e of edges) next.set(e.from, [...(next.get(e.from) ?? []), e.to]);
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const cycles: string[][] = [];
  const visit = (v: string) => {
    index.set(v, index.size);
    low.set(v, index.get(v)!);
    stack.push(v);
    onStack.add(v);
    for (const w of next.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1) cycles.push(group.sort());
    }
  };
  for (const v of next.keys()) if (!index.has(v)) visit(v);
  return cycles;
}

export function readTree(root: string): Map<string, string> {
  return new Map(sourceFiles(root).map((path) => [relative(root, path), readFileSync(path, 'utf8')]));
}
