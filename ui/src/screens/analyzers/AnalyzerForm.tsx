// One analyzer's settings: name, protocol, how it is reached (a serial port
// from serial_ports, read when the form opens, or a TCP port this PC listens
// on) and its code map. Saved with save_analyzer; refusals shown as worded.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useRef, useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { ChoiceField, plainChoices, type Choice } from '../../components/ChoiceField';
import { Field, FormError } from '../../components/Field';
import { focusFirstProblem } from '../../components/formProblems';
import type { AnalyzerRow, SessionArgs } from '../../generated/api';
import { ANALYZERS_KEY } from './analyzers';
import {
  draftOf,
  NETWORK_LABEL,
  PORT_PROBLEM,
  profileText,
  SPEEDS,
  tcpPort,
  transportText,
  type AnalyzerDraft,
} from './analyzerDraft';
import { DialogButtons } from '../../components/DialogButtons';

const PROTOCOLS: Choice<AnalyzerDraft['protocol']>[] = [
  { value: 'astm', label: 'ASTM' },
  { value: 'hl7', label: 'HL7' },
];
const CONNECTIONS: Choice<AnalyzerDraft['kind']>[] = [
  { value: 'serial', label: 'Serial port' },
  { value: 'tcp_listen', label: NETWORK_LABEL },
];
const PARITIES = ['none', 'even', 'odd'];

interface Props {
  analyzer: AnalyzerRow | null;
  onDone: () => void;
}

export function AnalyzerForm({ analyzer, onDone }: Props) {
  const call = useCaller();
  const client = useQueryClient();
  const ids = useId();
  const [draft, setDraft] = useState<AnalyzerDraft>(() => draftOf(analyzer));
  const [problem, setProblem] = useState<string | null>(null);
  const [portProblem, setPortProblem] = useState<string | null>(null);
  const form = useRef<HTMLFormElement>(null);
  const ports = useQuery({
    queryKey: ['analyzers', 'serial-ports'],
    queryFn: () => call('serial_ports'),
    staleTime: 0,
    gcTime: 0,
  });

  const save = useMutation({
    mutationFn: () =>
      call('save_analyzer', {
        id: analyzer ? [analyzer.id, analyzer.version] : null,
        input: { name: draft.name, profile: profileText(draft), transport: transportText(draft), active: draft.active },
      } satisfies SessionArgs<'save_analyzer'>),
    onSuccess: async () => {
      await client.invalidateQueries({ queryKey: ANALYZERS_KEY });
      onDone();
    },
    onError: (e) => setProblem(toApiError(e).message),
  });

  const edit = <K extends keyof AnalyzerDraft>(key: K, value: AnalyzerDraft[K]) => {
    setDraft((d) => ({ ...d, [key]: value }));
    setProblem(null);
    if (key === 'tcp_port') setPortProblem(null);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (draft.kind === 'tcp_listen' && tcpPort(draft.tcp_port) === null) {
      setPortProblem(PORT_PROBLEM);
      focusFirstProblem(form.current);
      return;
    }
    save.mutate();
  };
  const portChoices = [...(ports.data ?? [])];
  if (draft.port !== '' && !portChoices.includes(draft.port)) portChoices.unshift(draft.port);

  return (
    <form ref={form} className="form analyzer-form" onSubmit={submit} aria-label="Analyzer" noValidate>
      <Field label="Name" value={draft.name} onChange={(v) => edit('name', v)} width="medium" />
      <div className="field-row">
        <ChoiceField label="Protocol" value={draft.protocol} choices={PROTOCOLS} onChange={(v) => edit('protocol', v)} width="medium" />
        <ChoiceField label="Connection" value={draft.kind} choices={CONNECTIONS} onChange={(v) => edit('kind', v)} width="medium" />
      </div>
      {draft.kind === 'serial' ? (
        <>
          <div className="field-row">
            <ChoiceField
              label="Serial port"
              value={draft.port}
              choices={plainChoices(portChoices)}
              onChange={(v) => edit('port', v)}
              width="medium"
              placeholder={ports.isPending ? 'Looking for ports…' : portChoices.length ? 'Choose a port' : 'No serial ports found'}
            />
            <ChoiceField label="Speed" value={draft.baud} choices={plainChoices(SPEEDS)} onChange={(v) => edit('baud', v)} width="number" />
          </div>
          <div className="field-row">
            <ChoiceField label="Data bits" value={draft.data_bits} choices={plainChoices([7, 8])} onChange={(v) => edit('data_bits', v)} width="short" />
            <ChoiceField label="Parity" value={draft.parity} choices={plainChoices(PARITIES)} onChange={(v) => edit('parity', v)} width="short" />
            <ChoiceField label="Stop bits" value={draft.stop_bits} choices={plainChoices([1, 2])} onChange={(v) => edit('stop_bits', v)} width="short" />
          </div>
        </>
      ) : (
        <>
          <div className="field-row">
            <Field label="Listen on address" value={draft.bind} onChange={(v) => edit('bind', v)} width="medium" />
            <Field
              label="Port"
              value={draft.tcp_port}
              onChange={(v) => edit('tcp_port', v)}
              problem={portProblem}
              width="number"
              inputMode="numeric"
            />
          </div>
          <Field
            label="Allowed peers"
            value={draft.allowed_peers}
            onChange={(v) => edit('allowed_peers', v)}
            hint="The analyzers' IP addresses, separated by commas"
          />
        </>
      )}
      <div className="field width-full">
        <label htmlFor={`${ids}-map`}>Code map</label>
        <textarea
          id={`${ids}-map`}
          rows={4}
          value={draft.code_map}
          onChange={(e) => edit('code_map', e.target.value)}
          aria-describedby={`${ids}-map-hint`}
        />
        <p id={`${ids}-map-hint`} className="field-hint">
          One line per test: the analyzer's code, "=", the lab's parameter code (GLU=GLUCOSE FASTING)
        </p>
      </div>
      <label className="tick">
        <input type="checkbox" checked={draft.active} onChange={(e) => edit('active', e.target.checked)} />
        <span>Active</span>
      </label>
      <FormError message={problem} />
      <DialogButtons closeLabel="Cancel" onClose={onDone} submitLabel="Save" busyLabel="Saving…" busy={save.isPending} />
    </form>
  );
}
