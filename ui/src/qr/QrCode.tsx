import { useEffect, useState } from 'react';
import { loadQrDrawer } from './load';

// A QR code as an image; the encoder chunk loads with the first one drawn.
export function QrCode({ text, size = 96 }: { text: string; size?: number }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void loadQrDrawer()
      .then((m) => m.qrDataUrl(text, size))
      .then((url) => {
        if (live) setSrc(url);
      });
    return () => {
      live = false;
    };
  }, [text, size]);
  return src ? <img className="qr" src={src} width={size} height={size} alt={text} /> : null;
}
