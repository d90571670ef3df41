// A staff member's signature image, printed above their name on reports they
// test or verify: on their Staff page, and in their own My account. In the
// desktop window the image is chosen with the native open dialog and read by
// the program from its file; in a browser the page reads the chosen file and
// sends its bytes. Or it is drawn on the pad.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState, type ChangeEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { ConfirmDialog } from '../../components/Dialog';
import { usePathChooser } from '../../components/PathChooser';
import { readAsDataUrl } from '../labSettings/LogoSetting';
import { SignaturePadDialog } from './SignaturePadDialog';
import { useRefreshUsers } from './users';
import type { SessionArgs, User } from '../../generated/api';

export const SIGNATURE_HINT =
  'PNG up to 300 KB, ideally on a transparent or white background. Printed above your name on reports you test or verify.';
export const NO_SIGNATURE = 'No signature saved yet';
export const REMOVE_SIGNATURE = 'Remove this signature from reports?';
const PNG_FILTER = { name: 'PNG image', extensions: ['png'] };

const inWindow = () => typeof window !== 'undefined' && window.__dunmaraBridge !== undefined;

// The Base64 text of a data URL, without its "data:…;base64," head.
export function base64Of(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

export function SignatureCard({ user }: { user: User }) {
  const call = useCaller();
  const refresh = useRefreshUsers();
  const { choose, prompt } = usePathChooser(call);
  const fileInput = useRef<HTMLInputElement>(null);
  const [note, setNote] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [drawing, setDrawing] = useState(false);
  const queryClient = useQueryClient();
  // The user's version is part of the key: every change of the image moves it on.
  const image = useQuery({
    queryKey: ['signature', user.id, user.version],
    queryFn: () => call('signature_png', { user_id: user.id } satisfies SessionArgs<'signature_png'>),
  });
  const change = useMutation({
    mutationFn: async (step: { file?: string; b64?: string | null }) => {
      if (step.file !== undefined) await call('set_signature_file', { user_id: user.id, path: step.file } satisfies SessionArgs<'set_signature_file'>);
      else await call('set_signature_b64', { user_id: user.id, png_b64: step.b64 ?? null } satisfies SessionArgs<'set_signature_b64'>);
      return step.b64 === null ? 'Signature removed' : 'Signature saved';
    },
    onMutate: () => setNote(null),
    onSuccess: async (done) => {
      setAsking(false);
      setDrawing(false);
      setNote(done);
      // My account keeps the version it signed in with: read the image anew.
      await Promise.all([refresh(), queryClient.invalidateQueries({ queryKey: ['signature', user.id] })]);
    },
  });
  const failure = change.isError ? toApiError(change.error).message : null;

  const upload = async () => {
    if (!inWindow()) {
      fileInput.current?.click();
      return;
    }
    const path = await choose('open', { title: 'Signature image', filters: [PNG_FILTER] });
    if (typeof path === 'string') change.mutate({ file: path });
  };
  const chosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    try {
      change.mutate({ b64: base64Of(await readAsDataUrl(file)) });
    } catch {
      setNote(null);
    }
  };

  const has = typeof image.data === 'string';
  return (
    <section className="panel signature" aria-label="Signature">
      <h2>Signature</h2>
      <div className="signature-picture">
        {has ? (
          <img src={`data:image/png;base64,${image.data}`} alt={`Signature of ${user.display_name}`} />
        ) : (
          <span className="hint">{image.isPending ? 'Loading…' : NO_SIGNATURE}</span>
        )}
      </div>
      <p className="field-hint">{SIGNATURE_HINT}</p>
      <div className="button-row">
        <button type="button" className="secondary" disabled={change.isPending} onClick={() => void upload()}>
          {has ? 'Replace with image' : 'Upload image'}
        </button>
        <button
          type="button"
          className="secondary"
          disabled={change.isPending}
          onClick={() => {
            change.reset();
            setDrawing(true);
          }}
        >
          Draw signature
        </button>
        {has ? (
          <button type="button" className="secondary" disabled={change.isPending} onClick={() => setAsking(true)}>
            Remove
          </button>
        ) : null}
        <input
          ref={fileInput}
          type="file"
          accept="image/png"
          className="visually-hidden"
          tabIndex={-1}
          aria-label="Signature image file"
          onChange={(e) => void chosen(e)}
        />
      </div>
      {note ? <p role="status">{note}</p> : null}
      {failure && !asking && !drawing ? (
        <p className="form-error" role="alert">
          {failure}
        </p>
      ) : null}
      {image.error ? <p className="form-error">{toApiError(image.error).message}</p> : null}
      {prompt}
      <SignaturePadDialog
        open={drawing}
        busy={change.isPending}
        problem={failure}
        onSave={(b64) => change.mutate({ b64 })}
        onClose={() => setDrawing(false)}
      />
      <ConfirmDialog
        open={asking}
        title={REMOVE_SIGNATURE}
        confirmLabel="Remove"
        danger
        busy={change.isPending}
        problem={failure}
        onConfirm={() => change.mutate({ b64: null })}
        onCancel={() => setAsking(false)}
      />
    </section>
  );
}
