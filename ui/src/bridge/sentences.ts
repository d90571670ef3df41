// Recognising one of the program's sentences (`sentences` of the generated
// file) in a message it answered: the values of its holes, in the order
// `fill` takes them, or null when the message is not that sentence. A hole
// takes as little as it can, so the first place the text after it fits ends it.
export function sentenceValues(sentence: { text: string }, message: string): string[] | null {
  const names: string[] = [];
  const pattern = sentence.text
    .split(/(\{[a-z_]+\})/)
    .map((part) => {
      const hole = /^\{([a-z_]+)\}$/.exec(part);
      if (!hole) return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      if (names.includes(hole[1])) return `\\k<${hole[1]}>`;
      names.push(hole[1]);
      return `(?<${hole[1]}>.*?)`;
    })
    .join('');
  const match = new RegExp(`^${pattern}$`, 's').exec(message);
  return match ? names.map((name) => match.groups![name]) : null;
}
