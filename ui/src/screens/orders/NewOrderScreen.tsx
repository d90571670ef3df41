// Booking a lab order: the patient, who referred them, the tests and
// packages, a discount and a first payment, with the bill worked out as it
// will be charged before anything is saved.
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useId, useMemo, useState } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { ColumnHeads } from '../../components/ColumnHeads';
import { Field, FormError } from '../../components/Field';
import { useLeaveGuard } from '../../app/unsaved';
import { usePackages, useTests } from '../catalog/catalogQueries';
import { BILL_COLUMNS } from './billColumns';
import { BOARD_KEY } from '../../orders/board';
import { computeBill, type BillLine, type BillTotals } from './bill';
import { ageText } from '../../format/age';
import { Amount } from '../../format/Amount';
import { formatMoney, parseRupees } from '../../format/money';
import { detailKey } from '../../orders/orderDetail';
import { doubleBilling, findItems, type Item } from './orderItems';
import { PatientPicker } from './PatientPicker';
import { sentences, type Patient, type PaymentMode } from '../../generated/api';
import { ReferrerPicker } from './ReferrerPicker';

const DISCOUNT_TEXT = 'Enter the discount in rupees, like 100 or 99.50';
const PAYMENT_TEXT = 'Enter the amount in rupees, like 250 or 99.50';

// The bill with no discount: what the screen shows while a discount cannot
// be taken. Line amounts are catalogue prices, never negative.
function undiscounted(lines: BillLine[]): BillTotals | null {
  const bill = computeBill(lines, 0n);
  return 'lines' in bill ? bill : null;
}

export function NewOrderScreen() {
  const call = useCaller();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const tests = useTests();
  const packages = usePackages();
  const [patient, setPatient] = useState<Patient | null>(null);
  const [referrer, setReferrer] = useState<string | null>(null);
  const [items, setItems] = useState<Item[]>([]);
  const [find, setFind] = useState('');
  const [discount, setDiscount] = useState('');
  const [discountReason, setDiscountReason] = useState('');
  const [payment, setPayment] = useState('');
  const [mode, setMode] = useState<PaymentMode>('cash');
  const [problem, setProblem] = useState<string | null>(null);
  const [addProblem, setAddProblem] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const modeId = useId();
  // Any edit may fix what the last message was about, so it goes.
  const edited = <T,>(set: (value: T) => void) => (value: T) => {
    set(value);
    setProblem(null);
  };
  // A sum in rupees, kept as typed; what is wrong with it shows beside it.
  const rupeeBox = (label: string, value: string, set: (value: string) => void, problem: string | null) => (
    <Field label={label} value={value} onChange={edited(set)} problem={problem} width="number" inputMode="decimal" />
  );
  const dirty = patient !== null || items.length > 0;
  const leave = useLeaveGuard(dirty && !saving);

  const catalogue: Item[] = useMemo(
    () => [
      ...(packages.data ?? [])
        .filter((p) => p.active)
        .map((p) => ({
          kind: 'package' as const,
          id: p.id,
          code: p.code,
          name: p.name,
          price: p.price,
          gst_rate_bp: p.gst_rate_bp,
          test_ids: p.test_ids,
        })),
      ...(tests.data ?? [])
        .filter((t) => t.active)
        .map((t) => ({
          kind: 'test' as const,
          id: t.id,
          code: t.code,
          name: t.name,
          price: t.price,
          gst_rate_bp: t.gst_rate_bp,
          test_ids: [t.id],
        })),
    ],
    [tests.data, packages.data],
  );
  const testNames = useMemo(() => new Map((tests.data ?? []).map((t) => [t.id, t.name])), [tests.data]);
  const matches = findItems(catalogue, find, items);

  const discountPaise = parseRupees(discount);
  const paymentPaise = parseRupees(payment);
  const lines: BillLine[] = items.map((i) => ({ description: i.name, amount: BigInt(i.price), gst_rate_bp: i.gst_rate_bp }));
  // A discount that cannot be taken is said beside its box; the lines and
  // totals stay on screen, without it.
  const discounted = discountPaise === null ? null : computeBill(lines, discountPaise);
  const discountProblem = discountPaise === null ? DISCOUNT_TEXT : discounted && 'error' in discounted ? discounted.error : null;
  const bill: BillTotals | null = discounted && 'lines' in discounted ? discounted : undiscounted(lines);
  const paymentProblem = paymentPaise === null ? PAYMENT_TEXT : null;

  const add = (item: Item) => {
    const refusal = doubleBilling(items, item, (id) => testNames.get(id) ?? id);
    if (refusal) {
      setAddProblem(refusal);
      return;
    }
    setItems((prev) => [...prev, item]);
    setFind('');
    setAddProblem(null);
    setProblem(null);
  };

  const book = async () => {
    setProblem(null);
    if (!patient) return setProblem('Choose the patient');
    if (items.length === 0) return setProblem(sentences.add_at_least_one_test.text);
    if (discountPaise === null) return setProblem('Discount: enter rupees, like 100 or 99.50');
    if (paymentPaise === null) return setProblem('Payment: enter rupees, like 100 or 99.50');
    setSaving(true);
    try {
      const input = {
        patient_id: patient.id,
        ...(referrer ? { referrer_id: referrer } : {}),
        department: '',
        notes: '',
        items: items.map((i) => ({ kind: i.kind, id: i.id })),
        discount: Number(discountPaise),
        discount_reason: discountReason,
        payment: paymentPaise > 0n ? { amount: Number(paymentPaise), mode, reference: '' } : null,
      };
      const detail = await call('create_order', { input });
      queryClient.setQueryData(detailKey(detail.order.id), detail);
      void queryClient.invalidateQueries({ queryKey: BOARD_KEY });
      leave.allowNext();
      // The order page offers the tube labels at once.
      navigate({ to: `/orders/${detail.order.id}`, search: { labels: 1 }, replace: true } as never);
    } catch (err) {
      setProblem(toApiError(err).message);
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="new-order" aria-label="New order">
      <h1>New order</h1>
      <section className="panel" aria-label="Patient">
        <h2>Patient</h2>
        {patient ? (
          <p>
            <strong>{patient.name}</strong> · {patient.patient_no} · {ageText(patient.age_days)} {patient.sex} · {patient.phone}{' '}
            <button type="button" className="link" onClick={() => edited(setPatient)(null)}>
              Change
            </button>
          </p>
        ) : (
          <PatientPicker onChoose={edited(setPatient)} />
        )}
        <ReferrerPicker value={referrer} onChange={edited(setReferrer)} />
      </section>

      <section className="panel" aria-label="Tests">
        <h2>Tests and packages</h2>
        <Field
          label="Add test or package"
          value={find}
          onChange={(text) => {
            setFind(text);
            setAddProblem(null);
          }}
          problem={addProblem}
          width="medium"
          onKeyDown={(e) => {
            if (e.key === 'Enter' && matches.length > 0) {
              e.preventDefault();
              add(matches[0]);
            }
          }}
        />
        {matches.length > 0 ? (
          <ul className="pick-list">
            {matches.map((m) => (
              <li key={m.id}>
                <button type="button" className="link" onClick={() => add(m)}>
                  {m.name}
                </button>{' '}
                <span className="hint">
                  {m.code} · {m.kind === 'package' ? 'Package · ' : ''}{formatMoney(m.price)}
                </span>
              </li>
            ))}
          </ul>
        ) : null}
        {bill && bill.lines.length > 0 ? (
          <table className="data-table bill-table">
            <ColumnHeads labels={[...BILL_COLUMNS, { ariaLabel: 'Remove' }]} />
            <tbody>
              {bill.lines.map((l, i) => (
                <tr key={items[i].id}>
                  <td>{l.description}</td>
                  <td><Amount paise={l.amount} /></td>
                  <td>
                    <Amount paise={l.discount} />
                  </td>
                  <td>
                    <Amount paise={l.gst} /> <span className="hint">({l.gst_rate_bp / 100}%)</span>
                  </td>
                  <td><Amount paise={l.total} /></td>
                  <td>
                    <button
                      type="button"
                      className="link"
                      onClick={() => {
                        setItems((prev) => prev.filter((_, k) => k !== i));
                        setAddProblem(null);
                        setProblem(null);
                      }}
                    >
                      Remove
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : items.length === 0 ? (
          <p className="hint">No tests yet</p>
        ) : null}
      </section>

      <section className="panel" aria-label="Payment">
        <h2>Discount and payment</h2>
        <div className="field-row">
          {rupeeBox('Discount (₹)', discount, setDiscount, discountProblem)}
          {discountPaise !== null && discountPaise > 0n ? (
            <Field label="Discount reason" value={discountReason} onChange={edited(setDiscountReason)} width="medium" />
          ) : null}
        </div>
        <div className="field-row">
          {rupeeBox('Paid now (₹)', payment, setPayment, paymentProblem)}
          <div className="field width-short">
            <label htmlFor={modeId}>Mode</label>
            <select id={modeId} value={mode} onChange={(e) => edited(setMode)(e.target.value as PaymentMode)}>
              <option value="cash">Cash</option>
              <option value="upi">UPI</option>
              <option value="card">Card</option>
              <option value="other">Other</option>
            </select>
          </div>
        </div>
        {bill ? (
          <dl className="bill-summary" aria-label="Bill">
            <dt>Subtotal</dt>
            <dd>{formatMoney(bill.subtotal)}</dd>
            <dt>Discount</dt>
            <dd>{formatMoney(bill.discount)}</dd>
            <dt>GST</dt>
            <dd>{formatMoney(bill.gst)}</dd>
            <dt>Total</dt>
            <dd className="grand-total">{formatMoney(bill.grand_total)}</dd>
            {paymentPaise !== null ? (
              <>
                <dt>Due after payment</dt>
                <dd>{formatMoney(bill.grand_total - paymentPaise)}</dd>
              </>
            ) : null}
          </dl>
        ) : null}
      </section>

      <div className="action-bar">
        <FormError message={problem} />
        <button type="button" className="secondary" onClick={() => navigate({ to: '/orders' })}>
          Cancel
        </button>
        <button type="button" disabled={saving} onClick={book}>
          {saving ? 'Booking…' : 'Book order'}
        </button>
      </div>
      {leave.prompt}
    </section>
  );
}
