// "Draw signature": a pad of 560 × 200 points drawn on with a mouse, a pen
// or a finger (signature_pad smooths the strokes). Save keeps the drawn
// pixels and a margin, as PNG; a pad with nothing drawn saves nothing.
import SignaturePad from 'signature_pad';
import { useEffect, useRef, useState } from 'react';
import { Dialog } from '../../components/Dialog';
import { FormError } from '../../components/Field';
import { trimmedPngBase64 } from './signatureTrim';

export const PAD_WIDTH = 560;
export const PAD_HEIGHT = 200;
export const NOTHING_DRAWN = 'Nothing is drawn yet — sign in the box first.';

interface Props {
  open: boolean;
  busy: boolean;
  problem: string | null;
  onSave: (pngBase64: string) => void;
  onClose: () => void;
}

export function SignaturePadDialog({ open, busy, problem, onSave, onClose }: Props) {
  return (
    <Dialog open={open} onClose={busy ? () => undefined : onClose} title="Draw signature" wide>
      {open ? <Pad busy={busy} problem={problem} onSave={onSave} onClose={onClose} /> : null}
    </Dialog>
  );
}

function Pad({ busy, problem, onSave, onClose }: Omit<Props, 'open'>) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const pad = useRef<SignaturePad | null>(null);
  const [empty, setEmpty] = useState<string | null>(null);

  useEffect(() => {
    const c = canvas.current;
    if (!c) return;
    // A sharp drawing on screens with more pixels than points.
    const ratio = Math.max(window.devicePixelRatio || 1, 1);
    c.width = PAD_WIDTH * ratio;
    c.height = PAD_HEIGHT * ratio;
    c.getContext('2d')?.scale(ratio, ratio);
    const p = new SignaturePad(c, { penColor: '#102a5c', minWidth: 0.8, maxWidth: 2.6 });
    p.addEventListener('beginStroke', () => setEmpty(null));
    pad.current = p;
    return () => {
      p.off();
      pad.current = null;
    };
  }, []);

  const save = () => {
    const c = canvas.current;
    const png = c ? trimmedPngBase64(c) : null;
    if (png === null) {
      setEmpty(NOTHING_DRAWN);
      return;
    }
    onSave(png);
  };
  const clear = () => {
    pad.current?.clear();
    setEmpty(null);
  };

  return (
    <div className="signature-pad">
      <canvas
        ref={canvas}
        className="pad"
        style={{ width: PAD_WIDTH, height: PAD_HEIGHT }}
        aria-label="Signature pad"
        role="img"
      />
      <p className="field-hint">Sign in the box with the mouse, a pen or a finger.</p>
      <FormError message={empty ?? problem} />
      <div className="dialog-actions">
        <button type="button" className="secondary" disabled={busy} onClick={clear}>
          Clear
        </button>
        <button type="button" className="secondary" disabled={busy} onClick={onClose}>
          Cancel
        </button>
        <button type="button" disabled={busy} onClick={save}>
          {busy ? 'Saving…' : 'Save signature'}
        </button>
      </div>
    </div>
  );
}
