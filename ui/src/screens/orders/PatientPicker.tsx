// Choosing the patient of a new order: a search that waits for typing to
// pause, or the registration of a new patient.
import { useState } from 'react';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { ageText } from '../../format/age';
import { PatientForm } from './PatientForm';
import type { Patient } from '../../generated/api';
import { usePatientSearch } from './patients';

export function PatientPicker({ onChoose }: { onChoose: (p: Patient) => void }) {
  const [text, setText] = useState('');
  const [registering, setRegistering] = useState(false);
  const found = usePatientSearch(text);
  return (
    <div className="patient-picker">
      <Field label="Find patient" value={text} onChange={setText} width="medium" hint="Name, phone or patient number" />
      {found.error ? <FormError message={toApiError(found.error).message} /> : null}
      {text.trim() && found.data ? (
        found.data.length === 0 ? (
          <p className="hint">No patient found</p>
        ) : (
          <ul className="pick-list">
            {found.data.slice(0, 20).map((p) => (
              <li key={p.id}>
                <button type="button" className="link" onClick={() => onChoose(p)}>
                  {p.name}
                </button>{' '}
                <span className="hint">
                  {p.patient_no} · {ageText(p.age_days)} {p.sex} · {p.phone}
                </span>
              </li>
            ))}
          </ul>
        )
      ) : null}
      {registering ? (
        <PatientForm label="New patient" submitLabel="Register patient" onSaved={onChoose} onCancel={() => setRegistering(false)} />
      ) : (
        <button type="button" className="secondary" onClick={() => setRegistering(true)}>
          New patient
        </button>
      )}
    </div>
  );
}
