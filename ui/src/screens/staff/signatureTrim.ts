// A drawn signature is kept as the drawn pixels and a margin of 8 pixels
// around them, so that reports get the signature and not the empty pad.

export const TRIM_MARGIN_PX = 8;

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The bounds of the pixels that are not fully transparent in RGBA data,
// grown by the margin and kept inside the image; null when nothing is drawn.
export function trimBox(rgba: ArrayLike<number>, width: number, height: number, margin = TRIM_MARGIN_PX): Box | null {
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width * 4;
    for (let x = 0; x < width; x++) {
      if (rgba[row + x * 4 + 3] === 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      bottom = y;
    }
  }
  if (right < 0) return null;
  const x = Math.max(0, left - margin);
  const y = Math.max(0, top - margin);
  return {
    x,
    y,
    width: Math.min(width - 1, right + margin) - x + 1,
    height: Math.min(height - 1, bottom + margin) - y + 1,
  };
}

// The trimmed drawing as PNG in Base64, without the data-URL head; null
// when the canvas holds nothing drawn.
export function trimmedPngBase64(canvas: HTMLCanvasElement): string | null {
  const context = canvas.getContext('2d');
  if (!context) return null;
  const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
  const box = trimBox(data, canvas.width, canvas.height);
  if (!box) return null;
  const out = document.createElement('canvas');
  out.width = box.width;
  out.height = box.height;
  out.getContext('2d')?.drawImage(canvas, box.x, box.y, box.width, box.height, 0, 0, box.width, box.height);
  const url = out.toDataURL('image/png');
  return url.slice(url.indexOf(',') + 1);
}
