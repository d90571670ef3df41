// The support check and file, and installing a signed update (Settings →
// Support).
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { formatLabDate } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { QueryError } from '../../components/Field';
import { usePathChooser } from '../../components/PathChooser';
import { NoteLine, type Note } from '../../components/NoteLine';
import type { UpdateManifest } from '../../generated/api';

export function SupportPanel() {
  const call = useCaller();
  const { choose, prompt } = usePathChooser();
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note>(null);
  const check = useQuery({ queryKey: ['support_check'], queryFn: () => call('support_check') });

  const save = async () => {
    setNote(null);
    try {
      const dest = await choose('save', {
        title: 'Save support file',
        filters: [{ name: 'Support file', extensions: ['json'] }],
        defaultPath: 'support.json',
      });
      if (typeof dest !== 'string') return;
      setBusy(true);
      const info = await call('support_bundle', { dest });
      setNote({ text: 'Support file saved — copy it to a pendrive', warn: !(info.integrity_ok && info.audit_chain_ok) });
    } catch (error) {
      setNote({ text: toApiError(error).message, warn: true });
    } finally {
      setBusy(false);
    }
  };

  const openPage = async () => {
    setNote(null);
    try {
      await call('open_support');
    } catch (error) {
      setNote({ text: toApiError(error).message, warn: true });
    }
  };

  const info = check.data;
  return (
    <section className="panel data-panel" aria-labelledby="support-title">
      <h2 id="support-title">Support</h2>
      {check.isPending ? <p className="hint">Checking the data…</p> : null}
      <QueryError error={check.error} />
      {info ? (
        <dl className="support-rows">
          <dt>Database</dt>
          <dd>
            {info.integrity_ok ? (
              'Healthy — all records readable'
            ) : (
              <>
                <strong className="danger-text">Problem found</strong>
                <span className="hint"> Don't delete anything. Save the support file below and contact support today.</span>
              </>
            )}
          </dd>
          <dt>Audit log</dt>
          <dd>
            {info.audit_chain_ok ? (
              'Intact — no edits outside Dunmara'
            ) : (
              <>
                <strong className="danger-text">Changed outside Dunmara</strong>
                <span className="hint"> Someone edited the data files directly. Save the support file and contact support.</span>
              </>
            )}
          </dd>
          <dt>Version</dt>
          <dd>{info.app_version}</dd>
        </dl>
      ) : null}
      <div className="button-row">
        <button type="button" className="secondary" disabled={busy} onClick={() => void save()}>
          {busy ? 'Saving…' : 'Save support file'}
        </button>
        <button type="button" className="secondary" onClick={() => void openPage()}>
          Open support page
        </button>
      </div>
      <NoteLine note={note} />
      {prompt}
    </section>
  );
}

export function UpdatePanel() {
  const call = useCaller();
  const { choose, prompt } = usePathChooser();
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note>(null);
  const [prepared, setPrepared] = useState<{ manifest: UpdateManifest; path: string } | null>(null);

  const pick = async () => {
    setNote(null);
    setPrepared(null);
    try {
      const path = await choose('open', { title: 'Update package', filters: [{ name: 'Update package', extensions: ['qmupd'] }] });
      if (typeof path !== 'string') return;
      setBusy(true);
      const [manifest, installer] = await call('prepare_update', { path });
      setPrepared({ manifest, path: installer });
    } catch (error) {
      setNote({ text: toApiError(error).message, warn: true });
    } finally {
      setBusy(false);
    }
  };

  const install = async () => {
    if (!prepared) return;
    setNote(null);
    setBusy(true);
    try {
      await call('run_installer', { installer_path: prepared.path });
      setNote({ text: 'Backing up and closing for the installer…', warn: false });
    } catch (error) {
      setNote({ text: toApiError(error).message, warn: true });
      setBusy(false);
    }
  };

  return (
    <section className="panel data-panel" aria-labelledby="update-title">
      <h2 id="update-title">Update</h2>
      <p className="hint">Open an update package you received from Dunmara Veyl. Its signature is checked before anything is installed.</p>
      <div className="button-row">
        <button type="button" className="secondary" disabled={busy} onClick={() => void pick()}>
          Open update package
        </button>
      </div>
      {prepared ? (
        <div className="update-offer">
          <p>
            <strong>Version {prepared.manifest.version}</strong>
            <span className="hint"> · released {formatLabDate(Date.parse(`${prepared.manifest.release_date}T00:00:00+05:30`))}</span>
          </p>
          <p className="update-notes">{prepared.manifest.notes}</p>
          <button type="button" disabled={busy} onClick={() => void install()}>
            Back up &amp; install
          </button>
        </div>
      ) : null}
      <NoteLine note={note} />
      {prompt}
    </section>
  );
}

export function SupportSection() {
  return (
    <section className="data-section" aria-label="Support">
      <SupportPanel />
      <UpdatePanel />
    </section>
  );
}
