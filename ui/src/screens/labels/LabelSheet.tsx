// The tube labels of one order, laid out on the lab's label roll: on screen
// as a preview, and in #print-root for printing, where each row of the roll
// is one page of the roll's size with no margins.
import { code128DataUrl } from './barcode';
import { labelRows, type LabelRoll, type TubeLabel } from './labelLayout';
import './labels.css';

function TubeLabelView({ label, roll }: { label: TubeLabel; roll: LabelRoll }) {
  // Text in proportion to the label, within what stays readable.
  const fontMm = Math.min(3.2, Math.max(1.6, roll.labelHeightMm * 0.1));
  const info = [label.ageSex, label.sampleType, label.date].filter((t): t is string => t !== null).join(' · ');
  return (
    <div
      className="tube-label"
      style={{ width: `${roll.labelWidthMm}mm`, height: `${roll.labelHeightMm}mm`, fontSize: `${fontMm}mm` }}
    >
      {label.name !== null ? <div className="label-line label-name">{label.name}</div> : null}
      {info !== '' ? <div className="label-line">{info}</div> : null}
      <img className="label-bars" src={code128DataUrl(label.tubeNo)} alt={`Barcode of tube ${label.tubeNo}`} />
      <div className="label-number">{label.tubeNo}</div>
    </div>
  );
}

export function LabelSheet({ labels, roll, forPrint }: { labels: TubeLabel[]; roll: LabelRoll; forPrint: boolean }) {
  return (
    <div className={forPrint ? 'label-sheet printed' : 'label-sheet'}>
      {forPrint ? <style>{`@page { size: ${roll.pageWidthMm}mm ${roll.pageHeightMm}mm; margin: 0; }`}</style> : null}
      {labelRows(labels, roll.columns).map((row) => (
        <div
          key={row[0].key}
          className="label-row"
          style={{ width: `${roll.pageWidthMm}mm`, height: `${roll.pageHeightMm}mm`, gap: `${roll.gapMm}mm` }}
        >
          {row.map((l) => (
            <TubeLabelView key={l.key} label={l} roll={roll} />
          ))}
        </div>
      ))}
    </div>
  );
}
