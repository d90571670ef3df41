// "Edit patient" on the order page: the patient's correction form in a
// dialog. save_patient answers the patient, which replaces the one in the
// page's detail; the age today follows from the answer's recorded age.
import { useState } from 'react';
import { labDay } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useSession } from '../../app/SessionContext';
import { Dialog } from '../../components/Dialog';
import { useKeepDetail, useReloadDetail, type OrderDetail } from '../../orders/orderDetail';
import { ageDaysOn } from './patientForm';
import { PatientForm } from './PatientForm';
import type { Patient } from '../../generated/api';

export function EditPatient({ d }: { d: OrderDetail }) {
  const { state } = useSession();
  const keep = useKeepDetail(d.order.id);
  const reload = useReloadDetail(d.order.id);
  const [open, setOpen] = useState(false);
  if (!hasPermission(state.session, 'patients_write')) return null;
  const saved = (p: Patient) => {
    keep({ ...d, patient: p, age_days_today: ageDaysOn(p, labDay()) });
    setOpen(false);
  };
  return (
    <>
      <button type="button" className="secondary" onClick={() => setOpen(true)}>
        Edit patient
      </button>
      <Dialog open={open} onClose={() => setOpen(false)} title={`Edit patient ${d.patient.patient_no}`} wide>
        {/* Keyed by version, so a reload fills the form afresh. */}
        <PatientForm
          key={d.patient.version}
          patient={d.patient}
          label="Edit patient"
          submitLabel="Save patient"
          onSaved={saved}
          onCancel={() => setOpen(false)}
          onReload={() => void reload().catch(() => undefined)}
        />
      </Dialog>
    </>
  );
}
