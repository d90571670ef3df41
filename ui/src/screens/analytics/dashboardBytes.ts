// Where a dashboard reply's two doctor lists lie in its JSON bytes, so that
// the rest (a few MB even for a year, against tens for the lists) is read
// first. The reply's keys come in a fixed order with no white space between
// them, and no text value can hold a key with its quotes (a quote inside a
// text is escaped), so the first occurrence of each, in turn, is the key.
const ascii = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));
const TESTS_KEY = ascii(',"doctor_tests":');
const DAYS_KEY = ascii(',"doctor_daily":');
const NEXT_KEY = ascii(',"patients":');

function find(bytes: Uint8Array, key: Uint8Array, from: number): number {
  for (let at = bytes.indexOf(key[0], from); at >= 0 && at + key.length <= bytes.length; at = bytes.indexOf(key[0], at + 1)) {
    let k = 1;
    while (k < key.length && bytes[at + k] === key[k]) k++;
    if (k === key.length) return at;
  }
  return -1;
}

export interface ReplyPieces {
  // The reply without the two lists: still one JSON object.
  rest: Uint8Array;
  tests: Uint8Array;
  days: Uint8Array;
}

// The pieces, or null when the keys are not where a reply has them.
export function cutDoctorLists(bytes: Uint8Array): ReplyPieces | null {
  const tests = find(bytes, TESTS_KEY, 0);
  const days = tests < 0 ? -1 : find(bytes, DAYS_KEY, tests + TESTS_KEY.length);
  const next = days < 0 ? -1 : find(bytes, NEXT_KEY, days + DAYS_KEY.length);
  if (next < 0) return null;
  const rest = new Uint8Array(tests + bytes.length - next);
  rest.set(bytes.subarray(0, tests));
  rest.set(bytes.subarray(next), tests);
  return {
    rest,
    tests: bytes.subarray(tests + TESTS_KEY.length, days),
    days: bytes.subarray(days + DAYS_KEY.length, next),
  };
}
