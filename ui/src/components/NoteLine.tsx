// The one line under a panel saying how its last action went.
export type Note = { text: string; warn: boolean } | null;

export function NoteLine({ note }: { note: Note }) {
  if (!note) return null;
  return (
    <p className={note.warn ? 'form-error' : 'hint'} role={note.warn ? 'alert' : 'status'}>
      {note.text}
    </p>
  );
}
