// The settings being edited, shared by every section of the Lab settings
// screen: read once from get_settings, edited in place, and sent whole to
// save_settings from whichever section the user is in. Switching sections
// keeps the edits; leaving the screen with edits not saved asks first. A
// problem is shown beside its box, in the box's own section, which is
// opened for it.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { createContext, useContext, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { FormError } from '../../components/Field';
import { fieldOfMessage, focusFirstProblem } from '../../components/formProblems';
import { useLeaveGuard } from '../../app/unsaved';
import { SECTION_MEMBERS, SETTINGS_MESSAGE_FIELDS, sectionOf, type SectionMembers } from './fieldPlaces';
import { draftOf, recordOf, sameDraft, type Draft } from './draft';
import { SETTING_HINTS, SETTING_LABELS } from './labels';
import { SETTINGS_QUERY_KEY, settingsQuery } from '../../settings/settingsQuery';
import { recordFrom, type FlagKey, type LabSettings, type NumberKey, type TextKey } from '../../settings/labSettings';

export const SAVED_NOTE = 'Settings saved';
export const UNSAVED_NOTE = 'Unsaved changes';

interface FormState {
  draft: Draft;
  set: <K extends keyof Draft>(key: K, value: Draft[K]) => void;
  problems: Partial<Record<keyof Draft, string>>;
}

const FormContext = createContext<FormState | null>(null);

export function useSettingsForm(): FormState {
  const value = useContext(FormContext);
  if (!value) throw new Error('a settings field outside the settings form');
  return value;
}

interface Loaded {
  saved: Draft;
  draft: Draft;
}

// Loads the record and holds the edits; its children are the screen, whose
// sections hold the members listed in `members`.
export function LabSettingsFormProvider({
  children,
  openSection,
  members = SECTION_MEMBERS,
}: {
  children: ReactNode;
  openSection: (section: string) => void;
  members?: SectionMembers;
}) {
  const call = useCaller();
  const root = useRef<HTMLDivElement>(null);
  const settings = useQuery(settingsQuery(call));
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [problems, setProblems] = useState<FormState['problems']>({});
  if (loaded === null && settings.data) {
    const first = draftOf(settings.data);
    setLoaded({ saved: first, draft: first });
  }
  const set: FormState['set'] = (key, value) => {
    setLoaded((l) => (l ? { ...l, draft: { ...l.draft, [key]: value } } : l));
    setProblems((p) => (p[key] ? { ...p, [key]: undefined } : p));
  };
  const state: FormState | null = loaded ? { draft: loaded.draft, set, problems } : null;
  const dirty = loaded !== null && !sameDraft(loaded.draft, loaded.saved);
  // The sections share the record: moving between them leaves nothing behind.
  const leave = useLeaveGuard(dirty, (from, to) => from === to);
  // False when the member has no box on this screen: the caller then shows
  // the problem for the whole form.
  const showProblem = (key: keyof Draft, problem: string) => {
    const section = sectionOf(key, members);
    if (!section) return false;
    setProblems({ [key]: problem });
    openSection(section);
    focusFirstProblem(root.current);
    return true;
  };
  return (
    <FormContext.Provider value={state}>
      <SaveContext.Provider
        value={{ loaded, setLoaded, showProblem, loadError: settings.error, loading: settings.isPending }}
      >
        <div ref={root}>{children}</div>
        {leave.prompt}
      </SaveContext.Provider>
    </FormContext.Provider>
  );
}

interface SaveState {
  loaded: Loaded | null;
  setLoaded: (next: Loaded) => void;
  showProblem: (key: keyof Draft, problem: string) => boolean;
  loadError: unknown;
  loading: boolean;
}
const SaveContext = createContext<SaveState | null>(null);

// One section of the record's fields with the save button under them. The
// fields need the record loaded; until then the section says why it waits.
export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  const save = useContext(SaveContext);
  if (!save) throw new Error('a settings section outside the settings form');
  if (save.loadError) {
    return <FormError message={toApiError(save.loadError).message} />;
  }
  if (!save.loaded) return <p className="hint">{save.loading ? 'Loading settings…' : ''}</p>;
  return (
    <SettingsSaveForm title={title} save={save} loaded={save.loaded}>
      {children}
    </SettingsSaveForm>
  );
}

function SettingsSaveForm({
  title,
  save,
  loaded,
  children,
}: {
  title: string;
  save: SaveState;
  loaded: Loaded;
  children: ReactNode;
}) {
  const call = useCaller();
  const client = useQueryClient();
  const { state, dispatch } = useSession();
  const [savedNote, setSavedNote] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const mutation = useMutation({
    mutationFn: (record: LabSettings) => call('save_settings', { settings: record }),
    onSuccess: (answer) => {
      const record = recordFrom(answer);
      client.setQueryData(SETTINGS_QUERY_KEY, record);
      const fresh = draftOf(record);
      save.setLoaded({ saved: fresh, draft: fresh });
      setSavedNote(true);
      // The header shows the lab's name from the session.
      if (state.session && state.session.lab_name !== record.lab_name) {
        dispatch({ type: 'signed-in', session: { ...state.session, lab_name: record.lab_name } });
      }
    },
    onError: (error) => {
      const { message } = toApiError(error);
      const key = fieldOfMessage(message, SETTINGS_MESSAGE_FIELDS);
      if (!key || !save.showProblem(key, message)) setFormError(message);
    },
  });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    setSavedNote(false);
    setFormError(null);
    const read = recordOf(loaded.draft);
    if (!read.ok) {
      if (!save.showProblem(read.key, read.problem)) setFormError(`${SETTING_LABELS[read.key]}: ${read.problem}`);
      return;
    }
    mutation.mutate(read.record);
  };
  const changed = !sameDraft(loaded.draft, loaded.saved);
  return (
    <form className="settings-section" onSubmit={submit} aria-label={title} noValidate>
      <h2>{title}</h2>
      {children}
      <div className="action-bar">
        <FormError message={formError} />
        {changed ? <span className="hint">{UNSAVED_NOTE}</span> : savedNote ? <span role="status">{SAVED_NOTE}</span> : null}
        <button type="submit" disabled={mutation.isPending}>
          {mutation.isPending ? 'Saving…' : 'Save settings'}
        </button>
      </div>
    </form>
  );
}

// A group of fields under its own heading.
export function FieldGroup({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="settings-group">
      <legend>{title}</legend>
      {children}
    </fieldset>
  );
}

function Note({ id, problem, hint }: { id: string; problem?: string; hint?: string }) {
  const text = problem ?? hint;
  if (!text) return null;
  return (
    <p id={id} className={problem ? 'field-problem' : 'field-hint'} role={problem ? 'alert' : undefined}>
      {text}
    </p>
  );
}

// The label, the box and its note, for any member.
// How wide a box is: by the kind of value it holds.
export type Width = 'short' | 'number' | 'medium' | 'full';

function SettingField({
  name,
  className = 'field',
  children,
}: {
  name: keyof LabSettings;
  className?: string;
  children: (props: { id: string; 'aria-invalid'?: true; 'aria-describedby'?: string }) => ReactNode;
}) {
  const { problems } = useSettingsForm();
  const id = useId();
  const problem = problems[name];
  const hint = SETTING_HINTS[name];
  const noteId = `${id}-note`;
  return (
    <div className={className}>
      <label htmlFor={id}>{SETTING_LABELS[name]}</label>
      {children({
        id,
        'aria-invalid': problem ? true : undefined,
        'aria-describedby': problem || hint ? noteId : undefined,
      })}
      <Note id={noteId} problem={problem} hint={hint} />
    </div>
  );
}

export function TextSetting({ name, lines, width = 'full' }: { name: TextKey; lines?: number; width?: Width }) {
  const { draft, set } = useSettingsForm();
  return (
    <SettingField name={name} className={`field width-${width}`}>
      {(props) =>
        lines ? (
          <textarea {...props} rows={lines} value={draft[name]} onChange={(e) => set(name, e.target.value)} />
        ) : (
          <input {...props} type="text" value={draft[name]} onChange={(e) => set(name, e.target.value)} />
        )
      }
    </SettingField>
  );
}

export function NumberSetting({ name }: { name: NumberKey }) {
  const { draft, set } = useSettingsForm();
  return (
    <SettingField name={name} className="field width-number">
      {(props) => (
        <input {...props} type="text" inputMode="decimal" value={draft[name]} onChange={(e) => set(name, e.target.value)} />
      )}
    </SettingField>
  );
}

export function FlagSetting({ name }: { name: FlagKey }) {
  const { draft, set } = useSettingsForm();
  return (
    <label className="tick">
      <input type="checkbox" checked={draft[name]} onChange={(e) => set(name, e.target.checked)} />
      <span>{SETTING_LABELS[name]}</span>
    </label>
  );
}

export type Choices = readonly (readonly [value: string, label: string])[];

// A list of fixed values; a stored value outside the list is shown as itself
// so that it is neither hidden nor silently changed.
export function ChoiceSetting({ name, choices }: { name: TextKey | NumberKey; choices: Choices }) {
  const { draft, set } = useSettingsForm();
  const value = draft[name];
  const known = choices.some(([v]) => v === value);
  return (
    <SettingField name={name}>
      {(props) => (
        <select {...props} value={value} onChange={(e) => set(name, e.target.value)}>
          {known ? null : <option value={value}>{value}</option>}
          {choices.map(([v, text]) => (
            <option key={v} value={v}>
              {text}
            </option>
          ))}
        </select>
      )}
    </SettingField>
  );
}
