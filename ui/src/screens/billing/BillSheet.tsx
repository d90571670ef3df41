// The printed bill, laid out by the lab's bill settings: paper and
// orientation, the pre-printed-stationery switches, offsets and header sizes,
// the printer correction on A4 and A5, the receipt-roll and dot-matrix forms
// (with their copies). Its rules are in billPrint.css. Every stored text is
// drawn as text.
import { formatLabDateTime } from '../../app/labTime';
import type { LabSettings } from '../../settings/labSettings';
import { ageText } from '../../format/age';
import { paiseText } from '../../format/money';
import type { InvoicePrint } from '../../generated/api';
import { billCorrected, billPaper, billSizes, billWide, type BillKind, type BillPaper, type BillSizes } from './billPaper';
import './billPrint.css';

const MODE_TEXT: Record<string, string> = { cash: 'Cash', upi: 'UPI', card: 'Card', other: 'Other' };
const lines = (text: string) => text.split('\n').filter((l) => l.trim() !== '');

// The receipt's header lines, or the lab name alone when none is set; the
// logo only on 80 mm rolls, when asked for.
function ReceiptHeader({ lab }: { lab: LabSettings }) {
  const own = lines(lab.thermal_header_lines);
  const heading = own.length > 0 ? own : [lab.lab_name];
  return (
    <header className="bill-header receipt">
      {lab.bill_paper === 'thermal_80' && lab.thermal_show_logo && lab.logo_data_url ? (
        <img src={lab.logo_data_url} alt="" className="bill-logo" />
      ) : null}
      {heading.map((l, i) => (
        <div key={i} className={i === 0 ? 'bill-lab-name' : undefined}>
          {l}
        </div>
      ))}
    </header>
  );
}

function Header({ lab, kind, sizes }: { lab: LabSettings; kind: BillKind; sizes: BillSizes }) {
  if (kind === 'dot_matrix') {
    const own = lines(lab.dot_matrix_header_lines);
    if (lab.dot_matrix_hide_header || own.length === 0) return null;
    return (
      <header className="bill-header plain">
        {own.map((l, i) => (
          <div key={i}>{l}</div>
        ))}
      </header>
    );
  }
  if (kind === 'thermal') return <ReceiptHeader lab={lab} />;
  if (lab.bill_hide_header) return null;
  const contact = [lab.phone, lab.email].filter((t) => t.trim() !== '').join(' · ');
  return (
    <header className="bill-header">
      {lab.logo_data_url ? (
        <img
          src={lab.logo_data_url}
          alt=""
          className="bill-logo"
          style={{ height: `${(sizes.logoMm * lab.bill_logo_scale) / 100}mm` }}
        />
      ) : null}
      <div className="bill-brand">
        <div className="bill-lab-name" style={{ fontSize: `${(sizes.namePt * lab.bill_name_scale) / 100}pt` }}>
          {lab.lab_name}
        </div>
        <div className="bill-lab-details" style={{ fontSize: `${(sizes.detailsPt * lab.bill_address_scale) / 100}pt` }}>
          {lab.address.trim() ? <div>{lab.address}</div> : null}
          {contact ? <div>{contact}</div> : null}
          {lab.gstin.trim() ? <div>GSTIN {lab.gstin}</div> : null}
        </div>
      </div>
    </header>
  );
}

// Standard paper carries the lab's footer line (unless the stationery has
// its own); receipts and continuous forms their own line, when one is set.
function footerText(lab: LabSettings, kind: BillKind): string {
  if (kind === 'thermal') return lab.thermal_footer_text;
  if (kind === 'dot_matrix') return lab.dot_matrix_footer_text;
  return lab.show_footer && !lab.bill_hide_footer ? lab.report_footer : '';
}

function Footer({ lab, kind }: { lab: LabSettings; kind: BillKind }) {
  const text = footerText(lab, kind);
  return text.trim() ? <footer className="bill-footer">{text}</footer> : null;
}

function OneBill({ p, kind, sizes }: { p: InvoicePrint; kind: BillKind; sizes: BillSizes }) {
  const { lab, detail: d } = p;
  const invoice = d.invoice!;
  const t = invoice.totals;
  const balance = d.balance ?? { billed: 0, paid: 0, refunded: 0, due: 0 };
  return (
    <article className={`bill bill-kind-${kind}`}>
      <Header lab={lab} kind={kind} sizes={sizes} />
      <h1 className="bill-title">Bill</h1>
      <dl className="bill-facts">
        <dt>Bill no</dt>
        <dd>{invoice.invoice_no}</dd>
        <dt>Order</dt>
        <dd>{d.order.order_no}</dd>
        <dt>Date</dt>
        <dd>{formatLabDateTime(invoice.issued_at)}</dd>
        <dt>Patient</dt>
        <dd>
          {d.patient.name} · {ageText(d.age_days_today)} {d.patient.sex}
        </dd>
        <dt>Referred by</dt>
        <dd>{d.referrer_name ?? 'Self'}</dd>
      </dl>
      <table className="bill-lines">
        <thead>
          <tr>
            <th>Test</th>
            <th>Amount</th>
            {kind === 'thermal' ? null : <th>Discount</th>}
            {kind === 'thermal' ? null : <th>GST</th>}
            <th>Total</th>
          </tr>
        </thead>
        <tbody>
          {t.lines.map((l, i) => (
            <tr key={i}>
              <td>{l.description}</td>
              <td>{paiseText(l.amount)}</td>
              {kind === 'thermal' ? null : <td>{paiseText(l.discount)}</td>}
              {kind === 'thermal' ? null : (
                <td>
                  {paiseText(l.gst)} ({l.gst_rate_bp / 100}%)
                </td>
              )}
              <td>{paiseText(l.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <dl className="bill-totals">
        <dt>Subtotal</dt>
        <dd>{paiseText(t.subtotal)}</dd>
        {t.discount ? (
          <>
            <dt>Discount</dt>
            <dd>-{paiseText(t.discount)}</dd>
          </>
        ) : null}
        <dt>GST</dt>
        <dd>{paiseText(t.gst)}</dd>
        <dt className="grand-total">Total</dt>
        <dd className="grand-total">{paiseText(t.grand_total)}</dd>
        {d.payments.map((pm) => (
          <div key={pm.id} className="bill-payment">
            <dt>
              {pm.kind === 'refund' ? 'Refund' : 'Paid'} · {MODE_TEXT[pm.mode] ?? pm.mode}
              {pm.reference ? ` · ${pm.reference}` : ''} · {formatLabDateTime(pm.at)}
            </dt>
            <dd>{pm.kind === 'refund' ? '-' : ''}{paiseText(pm.amount)}</dd>
          </div>
        ))}
        <dt>Balance due</dt>
        <dd>{paiseText(balance.due)}</dd>
      </dl>
      <Footer lab={lab} kind={kind} />
    </article>
  );
}

// The sheet's own space around the bill: standard paper keeps clear of the
// printer's edge, receipts use the roll's printable width, and the lab's
// extra space leaves room for what pre-printed stationery already carries.
function pageStyle(lab: LabSettings, paper: BillPaper, sizes: BillSizes) {
  const edge = paper.kind === 'thermal' ? 3 : 8;
  const corrected = billCorrected(paper) && (lab.printer_shift_mm !== 0 || lab.printer_scale_pct !== 100);
  return {
    width: `${paper.contentWidthMm}mm`,
    fontSize: `${sizes.fontPt}pt`,
    paddingTop: `${lab.bill_content_offset_mm + edge}mm`,
    paddingBottom: `${lab.bill_content_bottom_offset_mm + edge}mm`,
    transform: corrected ? `translateX(${lab.printer_shift_mm}mm) scale(${lab.printer_scale_pct / 100})` : undefined,
    transformOrigin: corrected ? 'top left' : undefined,
  };
}

// Nothing is printed for an order without a bill.
export function BillSheet({ p }: { p: InvoicePrint }) {
  if (!p.detail.invoice) return null;
  const paper = billPaper(p.lab);
  const sizes = billSizes(p.lab);
  const pageClass = `bill-page bill-page-${paper.kind}${billWide(p.lab) ? ' bill-page-wide' : ''}`;
  const copies = paper.kind === 'dot_matrix' ? Math.min(3, Math.max(1, p.lab.dot_matrix_copies)) : 1;
  // Receipt rolls keep the printer's own paper.
  const size = paper.widthMm && paper.heightMm ? `${paper.widthMm}mm ${paper.heightMm}mm` : 'auto';
  return (
    <div className="bill-sheet" data-paper={p.lab.bill_paper}>
      <style>{`@page { size: ${size}; margin: 0; }`}</style>
      {Array.from({ length: copies }, (_, i) => (
        <div key={i} className={pageClass} style={pageStyle(p.lab, paper, sizes)}>
          <OneBill p={p} kind={paper.kind} sizes={sizes} />
        </div>
      ))}
    </div>
  );
}
