// The logo: a PNG or JPEG file read into the data URL the record keeps, with
// its preview and a button to take it away.
import { useId, useState, type ChangeEvent } from 'react';
import { logoProblem } from './draft';
import { SETTING_HINTS, SETTING_LABELS } from './labels';
import { useSettingsForm } from './LabSettingsForm';

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'));
    reader.readAsDataURL(file);
  });
}

export function LogoSetting() {
  const { draft, set } = useSettingsForm();
  const [problem, setProblem] = useState<string | null>(null);
  const id = useId();
  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    let url: string;
    try {
      url = await readAsDataUrl(file);
    } catch {
      setProblem('The file could not be read');
      return;
    }
    const wrong = logoProblem(url);
    setProblem(wrong);
    if (!wrong) set('logo_data_url', url);
  };
  const logo = draft.logo_data_url;
  return (
    <div className="field logo-field">
      <label htmlFor={id}>{SETTING_LABELS.logo_data_url}</label>
      <div className="logo-row">
        {logo ? <img className="logo-preview" src={logo} alt="Lab logo" /> : <span className="hint">No logo</span>}
        <input id={id} type="file" accept="image/png,image/jpeg" onChange={(e) => void choose(e)} />
        {logo ? (
          <button type="button" className="secondary" onClick={() => set('logo_data_url', '')}>
            Remove logo
          </button>
        ) : null}
      </div>
      <p className={problem ? 'field-problem' : 'field-hint'}>{problem ?? SETTING_HINTS.logo_data_url}</p>
    </div>
  );
}
