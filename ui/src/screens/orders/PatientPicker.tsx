// Choosing the patient of a new order: a search that waits for typing to
// pause, or the registration of a new patient.
import { useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { ageText } from './money';
import { usePatientSearch, type Patient } from './patients';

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
        <Registration onSaved={onChoose} onCancel={() => setRegistering(false)} />
      ) : (
        <button type="button" className="secondary" onClick={() => setRegistering(true)}>
          New patient
        </button>
      )}
    </div>
  );
}

function Registration({ onSaved, onCancel }: { onSaved: (p: Patient) => void; onCancel: () => void }) {
  const call = useCaller();
  const [name, setName] = useState('');
  const [sex, setSex] = useState('female');
  const [years, setYears] = useState('');
  const [phone, setPhone] = useState('');
  const [address, setAddress] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (!/^\d{1,3}$/.test(years.trim())) {
      setProblem('Enter the age in years');
      return;
    }
    setSaving(true);
    setProblem(null);
    try {
      const input = { name, sex, age: { years: Number(years.trim()), months: 0, days: 0 }, phone, address };
      onSaved(await call<Patient>('save_patient', { id: null, input }));
    } catch (err) {
      setProblem(toApiError(err).message);
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="registration" onSubmit={save} aria-label="New patient">
      <Field label="Name" value={name} onChange={setName} width="medium" />
      <div className="field width-short">
        <label htmlFor="new-patient-sex">Sex</label>
        <select id="new-patient-sex" value={sex} onChange={(e) => setSex(e.target.value)}>
          <option value="female">Female</option>
          <option value="male">Male</option>
          <option value="other">Other</option>
        </select>
      </div>
      <Field label="Age (years)" value={years} onChange={setYears} width="number" inputMode="numeric" />
      <Field label="Phone" value={phone} onChange={setPhone} width="medium" />
      <Field label="Address" value={address} onChange={setAddress} width="full" />
      <FormError message={problem} />
      <div className="dialog-actions">
        <button type="button" className="secondary" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" disabled={saving}>
          {saving ? 'Saving…' : 'Register patient'}
        </button>
      </div>
    </form>
  );
}
