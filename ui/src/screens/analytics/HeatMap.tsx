// Orders per weekday and lab hour as a 7 × 24 grid of shaded cells
// (rows Sunday to Saturday), each cell's count in its title.
import type { HeatCell } from '../../generated/api';
import { heatGrid } from './analytics';

const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export function HeatMap({ cells }: { cells: HeatCell[] }) {
  const grid = heatGrid(cells);
  const most = Math.max(1, ...grid.flat());
  return (
    <div className="heatmap" role="grid" aria-label="Orders by weekday and hour">
      <span />
      {Array.from({ length: 24 }, (_, h) => (
        <span key={h} className="heat-hour">
          {h % 3 === 0 ? String(h).padStart(2, '0') : ''}
        </span>
      ))}
      {grid.map((row, dow) => (
        <div key={dow} role="row" className="heat-row">
          <span className="heat-day" role="rowheader">
            {DAYS[dow]}
          </span>
          {row.map((n, hour) => (
            <span
              key={hour}
              role="gridcell"
              className="heat-cell"
              title={`${DAYS[dow]} ${String(hour).padStart(2, '0')}:00 — ${n} orders`}
              aria-label={`${DAYS[dow]} ${hour}:00, ${n} orders`}
              style={{ opacity: n === 0 ? 0.06 : 0.2 + 0.8 * (n / most) }}
            />
          ))}
        </div>
      ))}
    </div>
  );
}
