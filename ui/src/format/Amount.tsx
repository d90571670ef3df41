// An amount of money on a screen: formatMoney's text, kept on one line so a
// narrow column never breaks it inside the number.
import { formatMoney } from './money';

export function Amount({ paise }: { paise: number | bigint }) {
  return <span className="amount">{formatMoney(paise)}</span>;
}
