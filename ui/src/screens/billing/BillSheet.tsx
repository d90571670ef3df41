// The printed bill, laid out by the lab's bill settings: paper and
// orientation, the pre-printed-stationery switches, offsets and header sizes,
// the receipt-roll and dot-matrix forms (with their copies). Every stored
// text is drawn as text.
import { formatLabDateTime } from '../../app/labTime';
import type { LabSettings } from '../../settings/labSettings';
import { ageText } from '../../format/age';
import { paiseText } from '../../format/money';
import type { InvoicePrint } from '../../generated/api';
import { billPaper } from './billPaper';

const MODE_TEXT: Record<string, string> = { cash: 'Cash', upi: 'UPI', card: 'Card', other: 'Other' };
const lines = (text: string) => text.split('\n').filter((l) => l.trim() !== '');

function Header({ lab, kind }: { lab: LabSettings; kind: string }) {
  if (kind === 'dot_matrix') {
    if (lab.dot_matrix_hide_header) return null;
    return (
      <header className="bill-header plain">
        {lines(lab.dot_matrix_header_lines).map((l, i) => (
          <div key={i}>{l}</div>
        ))}
      </header>
    );
  }
  if (kind === 'thermal') {
    return (
      <header className="bill-header receipt">
        {lab.thermal_show_logo && lab.logo_data_url ? <img src={lab.logo_data_url} alt="" className="bill-logo" /> : null}
        <div className="bill-lab-name">{lab.lab_name}</div>
        {lines(lab.thermal_header_lines).map((l, i) => (
          <div key={i}>{l}</div>
        ))}
      </header>
    );
  }
  if (lab.bill_hide_header) return null;
  return (
    <header className="bill-header">
      {lab.logo_data_url ? (
        <img src={lab.logo_data_url} alt="" className="bill-logo" style={{ height: `${(14 * lab.bill_logo_scale) / 100}mm` }} />
      ) : null}
      <div>
        <div className="bill-lab-name" style={{ fontSize: `${(16 * lab.bill_name_scale) / 100}pt` }}>
          {lab.lab_name}
        </div>
        <div className="bill-lab-details" style={{ fontSize: `${(8.5 * lab.bill_address_scale) / 100}pt` }}>
          {lab.address ? <div>{lab.address}</div> : null}
          {[lab.phone, lab.email].filter(Boolean).join(' · ')}
          {lab.gstin ? <div>GSTIN {lab.gstin}</div> : null}
        </div>
      </div>
    </header>
  );
}

function Footer({ lab, kind }: { lab: LabSettings; kind: string }) {
  const text = kind === 'thermal' ? lab.thermal_footer_text : kind === 'dot_matrix' ? lab.dot_matrix_footer_text : '';
  if (kind === 'page' && lab.bill_hide_footer) return null;
  return <footer className="bill-footer">{text || 'Thank you'}</footer>;
}

function OneBill({ p, kind }: { p: InvoicePrint; kind: string }) {
  const { lab, detail: d } = p;
  const invoice = d.invoice!;
  const t = invoice.totals;
  const balance = d.balance ?? { billed: 0, paid: 0, refunded: 0, due: 0 };
  return (
    <article className={`bill bill-${kind}`}>
      <Header lab={lab} kind={kind} />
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

// Nothing is printed for an order without a bill.
export function BillSheet({ p }: { p: InvoicePrint }) {
  if (!p.detail.invoice) return null;
  const paper = billPaper(p.lab);
  const copies = paper.kind === 'dot_matrix' ? Math.min(3, Math.max(1, p.lab.dot_matrix_copies)) : 1;
  const size = paper.widthMm && paper.heightMm ? `${paper.widthMm}mm ${paper.heightMm}mm` : 'auto';
  return (
    <div className="bill-sheet" data-paper={p.lab.bill_paper}>
      <style>{`@page { size: ${size}; margin: 0; }`}</style>
      {Array.from({ length: copies }, (_, i) => (
        <div
          key={i}
          className="bill-page"
          style={{
            width: `${paper.contentWidthMm}mm`,
            paddingTop: paper.kind === 'page' ? `${p.lab.bill_content_offset_mm + 8}mm` : '4mm',
            paddingBottom: paper.kind === 'page' ? `${p.lab.bill_content_bottom_offset_mm + 8}mm` : '4mm',
          }}
        >
          <OneBill p={p} kind={paper.kind} />
        </div>
      ))}
    </div>
  );
}
