// Problems of a form, each beside the field it concerns. A message from the
// back end is matched to its field by a table of the sentences that name a
// field; the field is marked (aria-invalid) and gets the focus. A field's
// problem, and any message for the whole form, goes away when the user edits
// again.
//
//   const form = useFormProblems<'name' | 'username'>(USER_MESSAGES);
//   <Field problem={form.problems.name} onChange={(v) => { form.edited('name'); … }} />
//   <Field label="Name" {...form.bind('name', name, setName)} />  (the same, for a plain box)
//   mutation onError: (e) => form.fail(e)
//   <div ref={form.root}> … </div>  (the focus goes to its first marked field)
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { toApiError } from '../bridge/apiError';

// A whole sentence, or a pattern, and the field it concerns.
export type MessageFields<K extends string> = readonly (readonly [message: string | RegExp, field: K])[];

export function fieldOfMessage<K extends string>(message: string, table: MessageFields<K>): K | null {
  for (const [match, field] of table) {
    if (typeof match === 'string' ? match === message : match.test(message)) return field;
  }
  return null;
}

// Focus the first marked field inside root, waiting a moment for it to be
// drawn (it may be in a section that is only now being shown).
export function focusFirstProblem(root: HTMLElement | null, tries = 100): void {
  if (!root) return;
  const field = root.querySelector<HTMLElement>('[aria-invalid="true"]');
  if (field) {
    field.focus();
    return;
  }
  if (tries > 0) setTimeout(() => focusFirstProblem(root, tries - 1), 5);
}

export interface BoundBox {
  value: string;
  problem: string | undefined;
  onChange: (value: string) => void;
}

export interface FormProblems<K extends string> {
  problems: Partial<Record<K, string>>;
  // A message for the whole form (no field named).
  general: string | null;
  show: (message: string, field: K | null) => void;
  fail: (error: unknown) => void;
  edited: (field?: K) => void;
  // A box's value, its problem, and its edits, which clear the problem.
  bind: (field: K, value: string, set: (value: string) => void) => BoundBox;
  clear: () => void;
  root: RefObject<HTMLFormElement | null>;
}

export function useFormProblems<K extends string>(table: MessageFields<K> = []): FormProblems<K> {
  const [problems, setProblems] = useState<Partial<Record<K, string>>>({});
  const [general, setGeneral] = useState<string | null>(null);
  const [focusRequest, setFocusRequest] = useState(0);
  const root = useRef<HTMLFormElement | null>(null);
  useEffect(() => {
    if (focusRequest > 0) focusFirstProblem(root.current);
  }, [focusRequest]);
  const show = useCallback((message: string, field: K | null) => {
    if (field === null) {
      setProblems({});
      setGeneral(message);
      return;
    }
    setProblems({ [field]: message } as Partial<Record<K, string>>);
    setGeneral(null);
    setFocusRequest((n) => n + 1);
  }, []);
  const fail = useCallback(
    (error: unknown) => {
      const { message } = toApiError(error);
      show(message, fieldOfMessage(message, table));
    },
    [show, table],
  );
  const edited = useCallback((field?: K) => {
    setGeneral(null);
    if (field !== undefined) setProblems((p) => (p[field] ? { ...p, [field]: undefined } : p));
  }, []);
  const bind = (field: K, value: string, set: (value: string) => void): BoundBox => ({
    value,
    problem: problems[field],
    onChange: (next) => {
      set(next);
      edited(field);
    },
  });
  const clear = useCallback(() => {
    setProblems({});
    setGeneral(null);
  }, []);
  return { problems, general, show, fail, edited, bind, clear, root };
}
