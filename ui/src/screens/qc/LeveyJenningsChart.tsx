// The Levey-Jennings chart of one material: its recent runs by z-score
// against the material's current target, drawn in plain SVG. Each point's
// tooltip gives the value, the time in lab time and the broken rules.
import { formatLabDateTime } from '../../app/labTime';
import { CHART_LINES, chartPoints, yOfZ, type Plot } from './chartGeometry';
import type { QcChart } from '../../generated/api';
import { observedText, ruleLabel } from './qc';

const WIDTH = 720;
const HEIGHT = 300;
const PLOT: Plot = { left: 56, top: 14, width: WIDTH - 56 - 20, height: HEIGHT - 14 - 16 };

export function LeveyJenningsChart({ chart }: { chart: QcChart }) {
  if (chart.runs.length === 0) return <p className="hint">No runs yet.</p>;
  const points = chartPoints(chart.runs, chart.z, chart.material.mean, PLOT);
  const observed = observedText(chart);
  return (
    <figure className="lj-chart">
      <svg
        viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
        role="img"
        aria-label={`Levey-Jennings chart of ${chart.runs.length} runs`}
        preserveAspectRatio="xMidYMid meet"
      >
        {CHART_LINES.map((line) => {
          const y = yOfZ(line.z, PLOT);
          return (
            <g key={line.z} className={`lj-line ${line.kind}`}>
              <line x1={PLOT.left} x2={PLOT.left + PLOT.width} y1={y} y2={y} />
              <text x={PLOT.left - 8} y={y} dominantBaseline="middle" textAnchor="end">
                {line.label}
              </text>
            </g>
          );
        })}
        {points.length > 1 ? (
          <polyline className="lj-path" points={points.map((p) => `${p.x},${p.y}`).join(' ')} />
        ) : null}
        {points.map((p) => (
          <circle key={p.run.id} className={`lj-point ${p.tone}`} cx={p.x} cy={p.y} r={5} data-value={p.run.value}>
            <title>
              {`${p.run.value} · ${formatLabDateTime(p.run.at)}` +
                (p.run.violations.length > 0 ? ` · ${p.run.violations.map(ruleLabel).join(', ')}` : '')}
            </title>
          </circle>
        ))}
      </svg>
      {observed ? <figcaption>{observed}</figcaption> : null}
    </figure>
  );
}
