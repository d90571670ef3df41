// @vitest-environment node
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { folderCycles, folderEdges, importsOf, readTree } from './folderCycles';

const tree = (files: Record<string, string>) => new Map(Object.entries(files));

describe('the cycle finder', () => {
  it('reads every form of relative import and leaves packages alone', () => {
    const text = [
      "import { a } from '../x/a';",
      "import type { B } from './b';",
      "import './c.css';",
      "export { d } from '../../d';",
      "const e = await import('./lazy/e');",
      "import { useState } from 'react';",
    ].join('\n');
    expect(importsOf(text)).toEqual(['../x/a', './b', './c.css', '../../d', './lazy/e']);
  });

  it.each<[string, Record<string, string>, string[][]]>([
    ['imports pointing one way', { 'a/x.ts': "import '../b/y';", 'b/y.ts': "import '../c/z';", 'c/z.ts': '' }, []],
    ['files of one folder importing each other', { 'a/x.ts': "import './y';", 'a/y.ts': "import './x';" }, []],
    ['two folders importing each other', { 'a/x.ts': "import '../b/y';", 'b/y.ts': "import '../a/z';", 'a/z.ts': '' }, [['a', 'b']]],
    [
      'a cycle through three folders',
      { 'a/x.ts': "import '../b/y';", 'b/y.ts': "import '../c/z';", 'c/z.ts': "import '../a/w';", 'a/w.ts': '' },
      [['a', 'b', 'c']],
    ],
    [
      'a parent folder and its child',
      { 'screens/Top.tsx': "import './orders/o';", 'screens/orders/o.ts': "import '../Top';" },
      [['screens', 'screens/orders']],
    ],
    ['a style sheet of another folder', { 'a/x.ts': "import '../b/b.css';", 'b/y.ts': "import '../a/x';" }, [['a', 'b']]],
  ])('%s', (_, files, cycles) => {
    expect(folderCycles(folderEdges(tree(files)))).toEqual(cycles);
  });
});

describe('the front end', () => {
  it('has no folder that imports from a folder importing it', () => {
    const edges = folderEdges(readTree(fileURLToPath(new URL('../../src', import.meta.url))));
    // the walk found the screens' imports at all
    expect(edges).toContainEqual(expect.objectContaining({ from: 'screens/billing', to: 'orders' }));
    const cycles = folderCycles(edges).map((group) => ({
      folders: group,
      imports: edges.filter((e) => group.includes(e.from) && group.includes(e.to)).map((e) => e.example),
    }));
    expect(cycles).toEqual([]);
  });
});
