// The page draws QR codes only on printed reports, so the encoder is a chunk
// of its own, fetched on first use.
export type QrDrawer = typeof import('./qr');

let loading: Promise<QrDrawer> | null = null;

export function loadQrDrawer(): Promise<QrDrawer> {
  loading ??= import('./qr');
  return loading;
}

// Registered from main.tsx so the chunk is part of every build, also before
// any screen draws a code.
export const lazyChunks: Record<string, () => Promise<unknown>> = {};
lazyChunks.qr = loadQrDrawer;
