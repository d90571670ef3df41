// A Code 128 barcode of a tube number as an SVG image (JsBarcode draws the
// bars), for a label of any size: the bars stretch to the box they are put
// in, quiet zones included, so a scanner reads them at every label width.
import JsBarcode from 'jsbarcode';

// Ten modules of white each side: the quiet zone a scanner needs.
const QUIET_MODULES = 10;

export function code128Svg(text: string): string {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  JsBarcode(svg, text, {
    format: 'CODE128',
    width: 1,
    height: 40,
    margin: QUIET_MODULES,
    marginTop: 0,
    marginBottom: 0,
    displayValue: false,
    background: '#ffffff',
    lineColor: '#000000',
  });
  svg.removeAttribute('width');
  svg.removeAttribute('height');
  svg.removeAttribute('style');
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  return new XMLSerializer().serializeToString(svg);
}

export function code128DataUrl(text: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(code128Svg(text))}`;
}
