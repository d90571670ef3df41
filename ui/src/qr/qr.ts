// QR drawing lives in its own chunk: only printed reports need it, so the
// application script does not carry the encoder.
import QRCode from 'qrcode';

// A PNG data URL (the page's content policy allows data: images).
export function qrDataUrl(text: string, size: number): Promise<string> {
  return QRCode.toDataURL(text, { width: size, margin: 1, errorCorrectionLevel: 'M' });
}
