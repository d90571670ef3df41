// Saving a record from a form: the form's messages are cleared, the save
// runs once at a time, and a refusal marks the form's boxes (`form.fail`).
// A conflict (someone else changed the record meanwhile) is told apart so
// the form can offer to read the record again.
import { useState } from 'react';
import { toApiError } from '../bridge/apiError';
import type { FormProblems } from './formProblems';

export function useRecordSave<K extends string>(form: FormProblems<K>) {
  const [saving, setSaving] = useState(false);
  const [conflict, setConflict] = useState(false);
  const run = async (work: () => Promise<void>) => {
    setSaving(true);
    form.clear();
    setConflict(false);
    try {
      await work();
    } catch (err) {
      setConflict(toApiError(err).code === 'conflict');
      form.fail(err);
    } finally {
      setSaving(false);
    }
  };
  return { saving, conflict, setConflict, run };
}
