// Registering a patient, or correcting one: name, sex, the date of birth or
// the age, phones and address. A correction also asks why. Enter saves.
import { useId, useState, type FormEvent } from 'react';
import { labDay } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { DialogButtons } from '../../components/DialogButtons';
import { Field } from '../../components/Field';
import { useFormProblems, type MessageFields } from '../../components/formProblems';
import { useRecordSave } from '../../components/recordSave';
import { CHOOSE_SEX, EMPTY_DRAFT, draftOf, patientInput, type PatientDraft } from './patientForm';
import type { Patient, Sex } from '../../generated/api';
import { ProblemLine } from './ProblemLine';

type FieldKey = 'name' | 'sex' | 'dob' | 'years' | 'phone' | 'whatsapp';

const PATIENT_MESSAGES: MessageFields<FieldKey> = [
  ['Patient name is required (max 120 characters)', 'name'],
  ['Date of birth must be YYYY-MM-DD', 'dob'],
  ['date of birth is in the future', 'dob'],
  ['age out of range', 'years'],
  ['Enter age or date of birth', 'years'],
  ['Enter the age in whole numbers', 'years'],
  ['phone must be 10 digits', 'phone'],
  ['WhatsApp number must be 10 digits', 'whatsapp'],
];

interface Props {
  // The patient being corrected; absent to register a new one.
  patient?: Patient;
  label: string;
  submitLabel: string;
  onSaved: (p: Patient) => void;
  onCancel: () => void;
  // Offered when someone else changed the patient meanwhile.
  onReload?: () => void;
}

export function PatientForm({ patient, label, submitLabel, onSaved, onCancel, onReload }: Props) {
  const call = useCaller();
  const today = labDay();
  const [draft, setDraft] = useState<PatientDraft>(() => (patient ? draftOf(patient, today) : EMPTY_DRAFT));
  const form = useFormProblems<FieldKey>(PATIENT_MESSAGES);
  const { saving, conflict, setConflict, run } = useRecordSave(form);
  const sexId = useId();
  const set = (key: keyof PatientDraft, field?: FieldKey) => (value: string) => {
    setDraft((d) => ({ ...d, [key]: value }));
    form.edited(field);
    setConflict(false);
  };
  const byBirth = draft.dob.trim() !== '';

  const save = async (e: FormEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (draft.sex === '') {
      form.show(CHOOSE_SEX, 'sex');
      return;
    }
    const checked = patientInput(draft, patient, today);
    if ('problem' in checked) {
      form.show(checked.problem, checked.field);
      return;
    }
    await run(async () => {
      const id: [string, number] | null = patient ? [patient.id, patient.version] : null;
      // The box offers only the sexes the back end takes, and none was refused above.
      const input = { ...checked.input, sex: checked.input.sex as Sex };
      onSaved(await call('save_patient', { id, input }));
    });
  };

  return (
    <form className="registration" onSubmit={save} aria-label={label} ref={form.root}>
      <Field label="Name" value={draft.name} onChange={set('name', 'name')} width="medium" problem={form.problems.name} />
      <div className="field width-short">
        <label htmlFor={sexId}>Sex</label>
        <select
          id={sexId}
          value={draft.sex}
          aria-invalid={form.problems.sex ? true : undefined}
          aria-describedby={form.problems.sex ? `${sexId}-note` : undefined}
          onChange={(e) => set('sex', 'sex')(e.target.value)}
        >
          {draft.sex === '' ? <option value="">Choose…</option> : null}
          <option value="female">Female</option>
          <option value="male">Male</option>
          <option value="other">Other</option>
        </select>
        {form.problems.sex ? (
          <p id={`${sexId}-note`} className="field-problem" role="alert">
            {form.problems.sex}
          </p>
        ) : null}
      </div>
      <Field
        label="Date of birth"
        type="date"
        max={today}
        value={draft.dob}
        onChange={set('dob', 'dob')}
        width="medium"
        problem={form.problems.dob}
        hint="Or enter the age"
      />
      <Field
        label="Age (years)"
        value={draft.years}
        onChange={set('years', 'years')}
        width="number"
        inputMode="numeric"
        disabled={byBirth}
        problem={form.problems.years}
        hint={byBirth ? 'From the date of birth' : undefined}
      />
      <Field label="Months" value={draft.months} onChange={set('months', 'years')} width="number" inputMode="numeric" disabled={byBirth} />
      <Field label="Days" value={draft.days} onChange={set('days', 'years')} width="number" inputMode="numeric" disabled={byBirth} />
      <Field label="Phone" value={draft.phone} onChange={set('phone', 'phone')} width="medium" inputMode="tel" problem={form.problems.phone} />
      <Field
        label="WhatsApp"
        value={draft.whatsapp}
        onChange={set('whatsapp', 'whatsapp')}
        width="medium"
        inputMode="tel"
        problem={form.problems.whatsapp}
        hint="Empty: the same as the phone"
      />
      <Field label="Address" value={draft.address} onChange={set('address')} width="full" />
      {patient ? <Field label="Reason for the change" value={draft.reason} onChange={set('reason')} width="full" /> : null}
      <ProblemLine message={form.general} onReload={conflict ? onReload : null} />
      <DialogButtons closeLabel="Cancel" onClose={onCancel} submitLabel={submitLabel} busyLabel="Saving…" busy={saving} />
    </form>
  );
}
