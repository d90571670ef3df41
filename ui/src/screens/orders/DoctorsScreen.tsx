// Doctors: every referring doctor, inactive ones too, and for those who see
// the lab's money, each one's orders and billed amount over the last 30 lab
// days drawn as bars. Phones are shown, and changed, by admins only.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useState, type FormEvent } from 'react';
import { labDay } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { ColumnHeads } from '../../components/ColumnHeads';
import { Dialog } from '../../components/Dialog';
import { DialogButtons } from '../../components/DialogButtons';
import { Field, QueryError } from '../../components/Field';
import { useFormProblems, type MessageFields } from '../../components/formProblems';
import { useRecordSave } from '../../components/recordSave';
import type { Referrer, ReferrerStats } from '../../generated/api';
import { barPercent, statsByDoctor, STATS_DAYS } from './doctors';
import { formatMoney } from '../../format/money';
import { REFERRERS_KEY, useReferrers } from './patients';
import { ProblemLine } from './ProblemLine';
import './orders.css';

export function DoctorsScreen() {
  const call = useCaller();
  const { state } = useSession();
  const mayEdit = hasPermission(state.session, 'patients_write');
  const mayFinance = hasPermission(state.session, 'reports_finance');
  const isAdmin = state.session?.user?.role === 'admin';
  const referrers = useReferrers({ readOnOpen: true });
  const day = labDay();
  const stats = useQuery({
    queryKey: ['referrers', 'stats', day],
    queryFn: () => call('referrer_stats', { day, days: STATS_DAYS }),
    enabled: mayFinance,
    // Bookings made since the last visit count at once: the figures are read
    // again each time the page opens.
    refetchOnMount: 'always',
  });
  const [editing, setEditing] = useState<Referrer | 'new' | null>(null);
  const byDoctor = statsByDoctor(stats.data ?? []);
  const maxBilled = Math.max(0, ...(stats.data ?? []).map((s) => s.billed));
  const walkIn = byDoctor.get('');

  return (
    <section className="doctors" aria-label="Doctors">
      <div className="screen-heading">
        <h1>Doctors</h1>
        {mayEdit ? (
          <button type="button" onClick={() => setEditing('new')}>
            Add doctor
          </button>
        ) : null}
      </div>
      <QueryError error={referrers.error} />
      <QueryError error={stats.error} />
      {referrers.isPending ? <p className="hint">Loading doctors…</p> : null}
      {referrers.data && referrers.data.length === 0 ? <p className="hint">No doctors yet</p> : null}
      {referrers.data && referrers.data.length > 0 ? (
        <table className="data-table doctors-table">
          <ColumnHeads labels={['Doctor', isAdmin && 'Phone', mayFinance && `Last ${STATS_DAYS} days`]} />
          <tbody>
            {referrers.data.map((r) => (
              <tr key={r.id} className={r.active ? undefined : 'inactive'}>
                <td>
                  {mayEdit ? (
                    <button type="button" className="link" onClick={() => setEditing(r)}>
                      {r.name}
                    </button>
                  ) : (
                    r.name
                  )}
                  {r.active ? null : <span className="mark quiet">Inactive</span>}
                </td>
                {isAdmin ? <td>{r.phone}</td> : null}
                {mayFinance ? <StatsBar stats={byDoctor.get(r.id)} max={maxBilled} /> : null}
              </tr>
            ))}
            {mayFinance && walkIn ? (
              <tr>
                <td className="hint">Self / walk-in</td>
                {isAdmin ? <td /> : null}
                <StatsBar stats={walkIn} max={maxBilled} />
              </tr>
            ) : null}
          </tbody>
        </table>
      ) : null}
      {editing ? <DoctorDialog doctor={editing === 'new' ? null : editing} isAdmin={isAdmin} onClose={() => setEditing(null)} /> : null}
    </section>
  );
}

function StatsBar({ stats, max }: { stats: ReferrerStats | undefined; max: number }) {
  const orders = stats?.orders ?? 0;
  const billed = stats?.billed ?? 0;
  return (
    <td>
      <div className="stats-cell">
        <div className="stats-bar" aria-hidden="true">
          <span style={{ width: `${barPercent(billed, max)}%` }} />
        </div>
        <span className="stats-text">
          {orders} {orders === 1 ? 'order' : 'orders'} · {formatMoney(billed)}
        </span>
      </div>
    </td>
  );
}

type DoctorField = 'name' | 'phone';
const DOCTOR_MESSAGES: MessageFields<DoctorField> = [
  ['Doctor name is required', 'name'],
  ['phone must be 10 digits', 'phone'],
];

function DoctorDialog({ doctor, isAdmin, onClose }: { doctor: Referrer | null; isAdmin: boolean; onClose: () => void }) {
  const call = useCaller();
  const queryClient = useQueryClient();
  const [name, setName] = useState(doctor?.name ?? '');
  const [phone, setPhone] = useState(doctor?.phone ?? '');
  const [active, setActive] = useState(doctor?.active ?? true);
  const form = useFormProblems<DoctorField>(DOCTOR_MESSAGES);
  const { saving, conflict, run } = useRecordSave(form);
  const activeId = useId();
  // Only admins change an existing doctor's phone; others never see it.
  const showPhone = isAdmin || doctor === null;
  const refresh = () => queryClient.invalidateQueries({ queryKey: REFERRERS_KEY });

  const save = async (e: FormEvent) => {
    e.preventDefault();
    await run(async () => {
      await call('save_referrer', { id: doctor ? [doctor.id, doctor.version] : null, name, phone: showPhone ? phone : '', active });
      await refresh();
      onClose();
    });
  };

  return (
    <Dialog open onClose={onClose} title={doctor ? `Edit ${doctor.name}` : 'Add doctor'}>
      <form className="form" onSubmit={save} aria-label={doctor ? 'Edit doctor' : 'Add doctor'} ref={form.root}>
        <Field
          label="Doctor's name"
          {...form.bind('name', name, setName)}
          width="full"
          hint="With the specialty, as it should appear on orders and reports"
        />
        {showPhone ? <Field label="Phone" {...form.bind('phone', phone, setPhone)} width="medium" inputMode="tel" /> : null}
        <label className="check" htmlFor={activeId}>
          <input id={activeId} type="checkbox" checked={active} onChange={(e) => setActive(e.target.checked)} /> Offered under “Referred by”
        </label>
        <ProblemLine
          message={form.general}
          onReload={
            conflict
              ? () => {
                  void refresh();
                  onClose();
                }
              : null
          }
        />
        <DialogButtons closeLabel="Cancel" onClose={onClose} submitLabel="Save doctor" busyLabel="Saving…" busy={saving} />
      </form>
    </Dialog>
  );
}
