// What became of the last print: its failure, or the note of what was done.
import { FormError } from '../components/Field';

export function PrintJobOutcome({ job }: { job: { problem: string | null; note: string | null } }) {
  return (
    <>
      <FormError message={job.problem} />
      {job.note ? (
        <p className="hint" role="status">
          {job.note}
        </p>
      ) : null}
    </>
  );
}
