// One analyzer's settings: name, protocol, how it is reached (a serial port
// from serial_ports, read when the form opens, or a TCP port this PC listens
// on) and its code map. Saved with save_analyzer; refusals shown as worded.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useRef, useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { focusFirstProblem } from '../../components/formProblems';
import { ANALYZERS_KEY, type AnalyzerRow } from './analyzers';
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
    queryFn: () => call<string[]>('serial_ports'),
    staleTime: 0,
    gcTime: 0,
  });

  const save = useMutation({
    mutationFn: () =>
      call<string>('save_analyzer', {
        id: analyzer ? [analyzer.id, analyzer.version] : null,
        input: { name: draft.name, profile: profileText(draft), transport: transportText(draft), active: draft.active },
      }),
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
        <div className="field width-medium">
          <label htmlFor={`${ids}-protocol`}>Protocol</label>
          <select id={`${ids}-protocol`} value={draft.protocol} onChange={(e) => edit('protocol', e.target.value as 'astm' | 'hl7')}>
            <option value="astm">ASTM</option>
            <option value="hl7">HL7</option>
          </select>
        </div>
        <div className="field width-medium">
          <label htmlFor={`${ids}-kind`}>Connection</label>
          <select id={`${ids}-kind`} value={draft.kind} onChange={(e) => edit('kind', e.target.value as 'serial' | 'tcp_listen')}>
            <option value="serial">Serial port</option>
            <option value="tcp_listen">{NETWORK_LABEL}</option>
          </select>
        </div>
      </div>
      {draft.kind === 'serial' ? (
        <>
          <div className="field-row">
            <div className="field width-medium">
              <label htmlFor={`${ids}-port`}>Serial port</label>
              <select id={`${ids}-port`} value={draft.port} onChange={(e) => edit('port', e.target.value)}>
                <option value="">{ports.isPending ? 'Looking for ports…' : portChoices.length ? 'Choose a port' : 'No serial ports found'}</option>
                {portChoices.map((p) => (
                  <option key={p} value={p}>
                    {p}
                  </option>
                ))}
              </select>
            </div>
            <div className="field width-number">
              <label htmlFor={`${ids}-baud`}>Speed</label>
              <select id={`${ids}-baud`} value={draft.baud} onChange={(e) => edit('baud', Number(e.target.value))}>
                {SPEEDS.map((s) => (
                  <option key={s} value={s}>
                    {s}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <div className="field-row">
            <div className="field width-short">
              <label htmlFor={`${ids}-bits`}>Data bits</label>
              <select id={`${ids}-bits`} value={draft.data_bits} onChange={(e) => edit('data_bits', Number(e.target.value))}>
                <option value={7}>7</option>
                <option value={8}>8</option>
              </select>
            </div>
            <div className="field width-short">
              <label htmlFor={`${ids}-parity`}>Parity</label>
              <select id={`${ids}-parity`} value={draft.parity} onChange={(e) => edit('parity', e.target.value)}>
                <option value="none">none</option>
                <option value="even">even</option>
                <option value="odd">odd</option>
              </select>
            </div>
            <div className="field width-short">
              <label htmlFor={`${ids}-stop`}>Stop bits</label>
              <select id={`${ids}-stop`} value={draft.stop_bits} onChange={(e) => edit('stop_bits', Number(e.target.value))}>
                <option value={1}>1</option>
                <option value={2}>2</option>
              </select>
            </div>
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
      <div className="dialog-actions">
        <button type="button" className="secondary" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" disabled={save.isPending}>
          {save.isPending ? 'Saving…' : 'Save'}
        </button>
      </div>
    </form>
  );
}
