// What the payment and refund dialogs share: the call, the typed amount read
// as paise, and what a success or a failure refreshes.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { withGiven, type ArgsBeyond } from '../../bridge/invoke';
import { sentences, type PaymentMode } from '../../generated/api';
import { BOARD_KEY } from '../../orders/board';
import { paiseText, parseRupees } from '../../format/money';
import { useKeepDetail } from '../../orders/orderDetail';
import { COLLECTION_KEY } from './collection';

export const MODES: [PaymentMode, string][] = [
  ['cash', 'Cash'],
  ['upi', 'UPI'],
  ['card', 'Card'],
  ['other', 'Other'],
];

export const BAD_AMOUNT = 'Enter the amount in rupees, like 250 or 99.50';

// The paise of a typed amount, or the sentence saying why it is none.
export function amountPaise(text: string): number | string {
  const paise = parseRupees(text);
  if (paise === null) return BAD_AMOUNT;
  if (paise > BigInt(Number.MAX_SAFE_INTEGER)) return 'That amount is too large';
  return Number(paise);
}

export const REFUND_REASON = sentences.refund_reason.text;

// A refund as the program would check it, before the user is asked to
// confirm it: the paise, or the sentence that refuses it (the program's own
// words) and the box it is about.
export function checkRefund(
  amountText: string,
  reason: string,
  refundable: number,
): { paise: number } | { problem: string; field: 'amount' | 'reason' } {
  const paise = amountPaise(amountText);
  if (typeof paise === 'string') return { problem: paise, field: 'amount' };
  if ([...reason.trim()].length < 5) return { problem: REFUND_REASON, field: 'reason' };
  if (paise <= 0) return { problem: sentences.refund_not_positive.text, field: 'amount' };
  if (paise > refundable) {
    return { problem: sentences.refund_over_refundable.fill(paiseText(paise), paiseText(refundable)), field: 'amount' };
  }
  return { paise };
}

// Sends one payment or refund. Whatever the answer, the order is shown as it
// now stands: after a failure it is read again first, so money that was
// stored although the answer was lost is never taken a second time.
export function useMoneyMove(orderId: string) {
  const call = useCaller();
  const queryClient = useQueryClient();
  const keep = useKeepDetail(orderId);
  return useCallback(
    async <K extends 'add_payment' | 'refund'>(command: K, args: ArgsBeyond<K, 'order_id'>): Promise<string | null> => {
      let problem: string | null = null;
      try {
        keep(await call(command, withGiven(command, { order_id: orderId }, args)));
      } catch (err) {
        problem = toApiError(err).message;
        try {
          keep(await call('order_detail', { id: orderId }));
        } catch {
          // The page keeps what it had; the first problem is the one to show.
        }
      }
      void queryClient.invalidateQueries({ queryKey: BOARD_KEY });
      void queryClient.invalidateQueries({ queryKey: COLLECTION_KEY });
      return problem;
    },
    [call, keep, orderId, queryClient],
  );
}
