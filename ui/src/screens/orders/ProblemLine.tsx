// A refused change, in the back end's words; when someone else changed the
// record meanwhile, with a Reload beside it.
export function ProblemLine({ message, onReload }: { message: string | null; onReload?: (() => void) | null }) {
  if (!message) return null;
  return (
    <p className="form-error" role="alert">
      {message}
      {onReload ? (
        <>
          {' '}
          <button type="button" className="link" onClick={onReload}>
            Reload
          </button>
        </>
      ) : null}
    </p>
  );
}
