// The board's scan box: a scanned or typed order or tube number opens its
// order. A scanner types the code and Enter, so after every answer the box
// keeps the focus with its text selected: the next code replaces it instead
// of joining it. A code that names two orders lists both and opens neither
// until one is chosen (arrow keys, Tab or the mouse); Enter in the box does
// not pick for the user.
import { useId, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { STATUS_TEXT } from './OrderPage';
import { scanCode, scanMatchOf, type ScanMatch } from './scanMatch';

export function ScanBox({ onOpen }: { onOpen: (id: string) => void }) {
  const call = useCaller();
  const boxId = useId();
  const box = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [scan, setScan] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const [matches, setMatches] = useState<ScanMatch[]>([]);
  // The code whose matches are listed: Enter on it again changes nothing.
  const [listed, setListed] = useState<string | null>(null);

  // Ready for the next code, unless the user has typed since the answer came.
  const readyFor = (typed: string) => {
    const input = box.current;
    if (!input || input.value !== typed) return;
    input.focus();
    input.select();
  };

  const onSubmit = async (e: FormEvent) => {
    e.preventDefault();
    const typed = scan;
    const code = scanCode(typed);
    if (!code) return;
    if (code === listed) return readyFor(typed);
    setNote(null);
    setMatches([]);
    setListed(null);
    try {
      const ids = await call('resolve_scan', { code: typed.trim() });
      if (ids.length === 1) {
        setScan('');
        onOpen(ids[0]);
        return;
      }
      if (ids.length === 0) {
        setNote(`No order or tube ${code}`);
      } else {
        // One order by its number and another by a tube of the same number:
        // the user picks, whatever day the board shows.
        const details = await Promise.all(ids.map((id) => call('order_detail', { id })));
        setNote(`${ids.length} orders match ${code} — choose one`);
        setMatches(details.map((d) => scanMatchOf(d, typed)));
        setListed(code);
      }
    } catch (err) {
      setNote(toApiError(err).message);
    }
    readyFor(typed);
  };

  // Arrow keys walk from the box into the matches and between them; Escape
  // and an arrow up past the first go back to the box.
  const matchButtons = () => [...(list.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
  const onBoxKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'ArrowDown' || matches.length === 0) return;
    e.preventDefault();
    matchButtons()[0]?.focus();
  };
  const onListKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const buttons = matchButtons();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    if (e.key === 'Escape' || (e.key === 'ArrowUp' && at === 0)) {
      e.preventDefault();
      box.current?.focus();
      box.current?.select();
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      buttons[Math.min(buttons.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1))].focus();
    }
  };

  return (
    <form className="board-scan" onSubmit={onSubmit}>
      <label htmlFor={boxId}>Scan or type an order or tube number</label>
      <input
        id={boxId}
        ref={box}
        className="width-medium"
        value={scan}
        autoComplete="off"
        onKeyDown={onBoxKey}
        onChange={(e) => {
          setScan(e.target.value);
          setNote(null);
          setMatches([]);
          setListed(null);
        }}
      />
      <button type="submit" className="secondary">
        Open
      </button>
      {note ? (
        <span className="scan-note" role="status">
          {note}
        </span>
      ) : null}
      {matches.length > 0 ? (
        <ul className="scan-matches" aria-label="Matching orders" ref={list} onKeyDown={onListKey}>
          {matches.map((m) => (
            <li key={m.id}>
              <button type="button" className="link" onClick={() => onOpen(m.id)}>
                {m.orderNo}
              </button>
              <span className="scan-patient">{m.patient}</span>
              <span>{m.ageSex}</span>
              <span className="hint">
                Booked {formatLabDateTime(m.orderedAt)} · {STATUS_TEXT[m.status] ?? m.status}
              </span>
              <span className="mark">{m.matched}</span>
            </li>
          ))}
        </ul>
      ) : null}
    </form>
  );
}
