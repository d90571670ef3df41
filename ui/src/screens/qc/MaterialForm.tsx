// A control material: the measured parameter (numeric ones without a
// formula), the product's name, its level and lot, and the target mean and
// SD. Saved with save_qc_material; the back end's refusals are shown as it
// words them.
import { useMutation } from '@tanstack/react-query';
import { useId, useMemo, useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { DialogButtons } from '../../components/DialogButtons';
import { Field, FormError } from '../../components/Field';
import { useSingleFlight } from '../../components/singleFlight';
import { useTests } from '../catalog/catalogQueries';
import { parseNumber } from '../catalog/numbers';
import type { QcMaterial, SessionArgs } from '../../generated/api';
import { useRefreshQc } from './qc';

export const FIELDS_MESSAGE = 'Name, level, mean and a positive SD are required';

interface Draft {
  parameter_id: string;
  name: string;
  level: string;
  lot: string;
  mean: string;
  sd: string;
  active: boolean;
}

function draftOf(m: QcMaterial | null): Draft {
  if (!m) return { parameter_id: '', name: '', level: 'Normal', lot: '', mean: '', sd: '', active: true };
  return {
    parameter_id: m.parameter_id,
    name: m.name,
    level: m.level,
    lot: m.lot,
    mean: String(m.mean),
    sd: String(m.sd),
    active: m.active,
  };
}

interface Props {
  material: QcMaterial | null;
  onSaved: (id: string) => void;
  onCancel: () => void;
}

export function MaterialForm({ material, onSaved, onCancel }: Props) {
  const call = useCaller();
  const refresh = useRefreshQc();
  const tests = useTests();
  const parameterId = useId();
  const [draft, setDraft] = useState(() => draftOf(material));
  const [problem, setProblem] = useState<string | null>(null);
  const flight = useSingleFlight();

  // Numeric parameters without a formula; an edited material keeps its own
  // parameter among the choices whatever it is now.
  const choices = useMemo(() => {
    const out: { id: string; label: string }[] = [];
    for (const t of tests.data ?? []) {
      for (const p of t.parameters) {
        const fits = p.result_kind.kind === 'numeric' && p.formula === null;
        if (fits || p.id === material?.parameter_id) out.push({ id: p.id, label: `${t.name} · ${p.name}` });
      }
    }
    return out;
  }, [tests.data, material]);

  const save = useMutation({
    mutationFn: ({ mean, sd }: { mean: number; sd: number }) =>
      call('save_qc_material', {
        id: material ? [material.id, material.version] : null,
        input: {
          parameter_id: draft.parameter_id,
          name: draft.name,
          level: draft.level,
          lot: draft.lot,
          mean,
          sd,
          active: draft.active,
        },
      } satisfies SessionArgs<'save_qc_material'>),
    onSuccess: async (id) => {
      await refresh();
      onSaved(id);
    },
    onError: (e) => {
      const error = toApiError(e);
      setProblem(error.message);
      // Someone else saved it meanwhile: the list takes the latest version,
      // which the form opened again starts from.
      if (error.code === 'conflict') void refresh();
    },
  });

  const edit = <K extends keyof Draft>(key: K, value: Draft[K]) => {
    setDraft((d) => ({ ...d, [key]: value }));
    setProblem(null);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (draft.parameter_id === '') {
      setProblem('Choose the parameter this control measures');
      return;
    }
    const mean = parseNumber(draft.mean);
    const sd = parseNumber(draft.sd);
    if (mean === null || sd === null) {
      setProblem(FIELDS_MESSAGE);
      return;
    }
    // A failure is shown by onError.
    void flight.run(() => save.mutateAsync({ mean, sd }).catch(() => undefined));
  };

  return (
    <form className="form qc-material-form" onSubmit={submit} aria-label={material ? 'Control material' : 'New control material'} noValidate>
      <div className="field">
        <label htmlFor={parameterId}>Parameter</label>
        <select id={parameterId} value={draft.parameter_id} onChange={(e) => edit('parameter_id', e.target.value)}>
          <option value="">{tests.isPending ? 'Loading the catalogue…' : 'Choose a parameter'}</option>
          {choices.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </select>
      </div>
      <Field label="Name" value={draft.name} onChange={(v) => edit('name', v)} hint="The control's product name" width="medium" />
      <div className="field-row">
        <Field label="Level" value={draft.level} onChange={(v) => edit('level', v)} width="medium" />
        <Field label="Lot" value={draft.lot} onChange={(v) => edit('lot', v)} width="medium" />
      </div>
      <div className="field-row">
        <Field label="Target mean" value={draft.mean} onChange={(v) => edit('mean', v)} inputMode="decimal" width="number" />
        <Field label="Target SD" value={draft.sd} onChange={(v) => edit('sd', v)} inputMode="decimal" width="number" />
      </div>
      {material ? (
        <label className="tick">
          <input type="checkbox" checked={draft.active} onChange={(e) => edit('active', e.target.checked)} />
          <span>Active: in use for runs</span>
        </label>
      ) : null}
      <FormError message={problem} />
      {problem && save.isError && toApiError(save.error).code === 'conflict' ? (
        <p className="hint">Close this form and open the material again to see the latest version.</p>
      ) : null}
      <DialogButtons closeLabel="Cancel" onClose={onCancel} submitLabel={material ? 'Save changes' : 'Add material'} busyLabel="Saving…" busy={flight.busy} />
    </form>
  );
}
