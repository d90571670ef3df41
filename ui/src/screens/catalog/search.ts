// The search boxes of the catalogue screens: every word typed must appear in
// one of the texts, letter case ignored.
export function matchesSearch(query: string, ...texts: string[]): boolean {
  const words = query.toLocaleLowerCase().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return true;
  const haystack = texts.join('\n').toLocaleLowerCase();
  return words.every((w) => haystack.includes(w));
}
