// Bringing an outsourced test back in-house: asks why, then answers the
// order as revert_outsource sends it. Used by the order page and the
// outsourced tests screen.
import { useEffect, useState } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { ReasonDialog } from '../../components/ReasonDialog';
import type { OrderDetail } from '../../orders/orderDetail';

export interface SentTest {
  id: string;
  order_id: string;
  name: string;
  lab: string;
}

export function RevertOutsourceDialog({
  test,
  onClose,
  onDone,
}: {
  test: SentTest | null;
  onClose: () => void;
  onDone: (d: OrderDetail) => void;
}) {
  const call = useCaller();
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setReason('');
    setProblem(null);
  }, [test?.id]);

  const confirm = async () => {
    if (!test) return;
    setBusy(true);
    setProblem(null);
    try {
      onDone(await call('revert_outsource', { order_id: test.order_id, order_test_id: test.id, reason }));
    } catch (err) {
      setProblem(toApiError(err).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <ReasonDialog
      open={test !== null}
      title={test ? `Bring ${test.name} back from ${test.lab}?` : ''}
      description="The test is done in-house again. Results already typed in stay."
      confirmLabel={busy ? 'Working…' : 'Bring back in-house'}
      cancelLabel="Keep it outsourced"
      busy={busy}
      problem={problem}
      onCancel={onClose}
      onConfirm={() => void confirm()}
      reasonLabel="Reason"
      reason={reason}
      onReason={setReason}
      clearProblem={() => setProblem(null)}
      enterConfirms
    />
  );
}
