// One kind of the dashboard's money exceptions (cancellations, refunds,
// unpaid hand-overs): why, and where recorded by whom, with the money
// involved, then the cases themselves.
import type { ExceptionRow } from '../../generated/api';
import type { ReasonCount } from './analytics';
import { CaseTable, LabelTable, Panel } from './bits';

const reasons = (rows: ReasonCount[]) => rows.map((r) => ({ label: r.reason, count: r.count, amount: r.amount }));

interface ExceptionBlockProps {
  label?: string; // the section's name when it differs from its heading
  heading: string;
  reasons: { title: string; rows: ReasonCount[] };
  by?: { title: string; rows: ReasonCount[] };
  amountLabel: string;
  cases: { title: string; rows: ExceptionRow[]; total: number; amountLabel: string; stillDue?: boolean };
}

export function ExceptionBlock({ label, heading, reasons: why, by, amountLabel, cases }: ExceptionBlockProps) {
  const whyPanel = (
    <Panel title={why.title}>
      <LabelTable label="Reason" amountLabel={amountLabel} rows={reasons(why.rows)} />
    </Panel>
  );
  return (
    <section className="exception-block" aria-label={label ?? heading}>
      <h2>{heading}</h2>
      {by ? (
        <div className="chart-pair">
          {whyPanel}
          <Panel title={by.title}>
            <LabelTable label="Person" amountLabel={amountLabel} rows={reasons(by.rows)} />
          </Panel>
        </div>
      ) : (
        whyPanel
      )}
      <Panel title={cases.title}>
        <CaseTable rows={cases.rows} total={cases.total} amountLabel={cases.amountLabel} stillDue={cases.stillDue} />
      </Panel>
    </section>
  );
}
