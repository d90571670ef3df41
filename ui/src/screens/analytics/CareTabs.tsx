// The dashboard's sections on who was served and how the work went: the
// patients, the quality of samples and results, the day-to-day operations,
// and the money exceptions (cancellations, refunds, unpaid hand-overs).
import type { OutsideLab } from '../../generated/api';
import type { DashboardFigures } from './dashboardParts';
import type { StaffWork } from './analytics';
import { daysText, minutesText } from './analytics';
import { count, countColumn, FigureTable, Figures, LabelTable, money, None, OrderLink, Panel } from './bits';
import { AgesChart, CancelReasonsChart, SexChart, StaffChart } from './DashboardCharts';
import { ExceptionBlock } from './ExceptionBlock';

export function PatientsTab({ d }: { d: DashboardFigures }) {
  const p = d.patients;
  return (
    <div className="tab-body">
      <Figures
        label="Patient figures"
        items={[
          ['Patients', count(d.kpis.patients)],
          ['New patients', count(d.kpis.new_patients)],
          ['Average bill', p.avg_bill === null ? '—' : money(Math.round(p.avg_bill))],
        ]}
      />
      <div className="chart-pair">
        <AgesChart rows={p.ages} />
        <SexChart male={p.male} female={p.female} other={p.other} />
      </div>
      <Panel title="Age groups">
        <LabelTable label="Age (years)" countLabel="Patients" rows={p.ages.map((a) => ({ label: a.name, count: a.count, amount: a.amount }))} />
      </Panel>
    </div>
  );
}

export function QualityTab({ d }: { d: DashboardFigures }) {
  const q = d.quality;
  return (
    <div className="tab-body">
      <Figures
        label="Quality figures"
        items={[
          ['Samples', count(q.samples)],
          ['Samples rejected', count(q.rejected)],
          ['Results', count(q.results)],
          ['Abnormal', count(q.abnormal)],
          ['Critical', count(q.critical)],
          ['From analyzers', count(q.by_analyzer)],
          ['Amendments', count(q.amendments)],
          ['Sent back', count(q.send_backs)],
          ['QC runs', count(q.qc_runs)],
          ['QC runs rejected', count(q.qc_rejected)],
        ]}
      />
      <p className="hint">QC runs count the whole lab's runs of the span, whatever the filters.</p>
      <Panel title="Sample rejections">
        <LabelTable label="Reason" countLabel="Samples" rows={q.reject_reasons.map((r) => ({ label: r.name, count: r.count, amount: r.amount }))} />
        <p className="hint">The eight most frequent reasons.</p>
      </Panel>
      <Panel title="Outside labs">
        {q.outsourced.length === 0 ? (
          <None />
        ) : (
          <FigureTable
            rows={q.outsourced}
            columns={[
              { head: 'Lab', cell: (l) => l.lab },
              countColumn<OutsideLab>('Sent', (l) => l.sent),
              countColumn<OutsideLab>('Back', (l) => l.received),
              { head: 'Average time', cell: (l) => daysText(l.avg_days), width: 'money-col', numeric: true },
            ]}
            rowKey={(l) => l.lab}
          />
        )}
      </Panel>
    </div>
  );
}

export function OperationsTab({ d }: { d: DashboardFigures }) {
  const o = d.operations;
  return (
    <div className="tab-body">
      <Figures
        label="Operations figures"
        items={[
          ['Handed over unpaid', count(o.unpaid_handovers)],
          ['Owed at those hand-overs', money(o.unpaid_handover_amount)],
        ]}
      />
      <Panel title="Running late now">
        {o.overdue.length === 0 ? (
          <None text="No open order of this span is past its turnaround." />
        ) : (
          <FigureTable
            rows={o.overdue}
            columns={[
              { head: 'Order', cell: (r) => <OrderLink id={r.order_id} orderNo={r.order_no} />, width: 'order-col' },
              { head: 'Patient', cell: (r) => r.patient_name },
              { head: 'Late by', cell: (r) => minutesText(r.minutes_late), width: 'money-col', numeric: true },
            ]}
            rowKey={(r) => r.order_id}
          />
        )}
        {o.overdue.length > 0 ? (
          <p className="hint">The fifteen latest of the open orders booked in this span, measured against their longest test.</p>
        ) : null}
      </Panel>
      <div className="chart-pair">
        {o.cancel_reasons.length > 0 ? (
          <CancelReasonsChart rows={o.cancel_reasons} />
        ) : (
          <Panel title="Why orders were cancelled">
            <None />
          </Panel>
        )}
        {o.staff.length > 0 ? (
          <StaffChart rows={o.staff} />
        ) : (
          <Panel title="Work by staff">
            <None />
          </Panel>
        )}
      </div>
      <Panel title="Staff">
        {o.staff.length === 0 ? (
          <None />
        ) : (
          <FigureTable
            rows={o.staff}
            columns={[
              { head: 'Name', cell: (s) => s.name },
              countColumn<StaffWork>('Tests entered', (s) => s.tests_entered, 'money-col'),
              countColumn<StaffWork>('Orders verified', (s) => s.verified, 'money-col'),
            ]}
            rowKey={(_, i) => i}
          />
        )}
      </Panel>
    </div>
  );
}

export function ExceptionsTab({ d }: { d: DashboardFigures }) {
  const x = d.exceptions;
  return (
    <div className="tab-body">
      <Figures
        label="Exception figures"
        items={[
          ['Orders cancelled', count(x.cancelled)],
          ['Their bills', money(x.cancelled_value)],
          ['Refunds', count(x.refunds)],
          ['Refunded', money(x.refund_amount)],
          ['Handed over unpaid', count(x.unpaid)],
          ['Owed at hand-over', money(x.unpaid_amount)],
          ['Still owed now', money(x.unpaid_open)],
        ]}
      />
      <ExceptionBlock
        heading="Cancellations"
        reasons={{ title: 'Cancellation reasons', rows: x.cancel_reasons }}
        by={{ title: 'Cancelled by', rows: x.cancel_by }}
        amountLabel="Bills"
        cases={{ title: 'Cancelled orders', rows: x.cancels, total: x.cancelled, amountLabel: 'Bill' }}
      />
      <ExceptionBlock
        label="Refunds given"
        heading="Refunds"
        reasons={{ title: 'Refund reasons', rows: x.refund_reasons }}
        by={{ title: 'Refunded by', rows: x.refund_by }}
        amountLabel="Refunded"
        cases={{ title: 'Refunds', rows: x.refund_list, total: x.refunds, amountLabel: 'Refunded' }}
      />
      <ExceptionBlock
        label="Unpaid hand-overs"
        heading="Reports handed over unpaid"
        reasons={{ title: 'Hand-over reasons', rows: x.unpaid_reasons }}
        amountLabel="Owed then"
        cases={{ title: 'Unpaid hand-overs', rows: x.unpaid_list, total: x.unpaid, amountLabel: 'Owed then', stillDue: true }}
      />
      <p className="hint">Each kind is chosen by when its order was booked; a person or reason not recorded shows as “(no reason given)”.</p>
    </div>
  );
}
