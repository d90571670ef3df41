// The page draws QR codes only on printed reports, so the encoder is a chunk
// of its own, fetched on first use.
export type QrDrawer = typeof import('./qr');

let loading: Promise<QrDrawer> | null = null;

export function loadQrDrawer(): Promise<QrDrawer> {
  loading ??= import('./qr');
  return loading;
}

// Keeps the dynamic import above in the module graph, so the build emits the
// QR chunk even while no screen draws a code yet (the report pages will use
// QrCode). The asset table's test checks the chunk is there.
export const lazyChunks: Record<string, () => Promise<unknown>> = {};
lazyChunks.qr = loadQrDrawer;
