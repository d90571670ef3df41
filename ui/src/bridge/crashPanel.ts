// Shown in place of the application when a script error strikes before it
// has drawn anything. Plain DOM: React may be what failed. The panel goes
// right after the root element rather than into it, so that React clearing
// its container cannot take it away.

export const CRASH_HEADING = 'Dunmara Veyl hit an unexpected error';

export function showCrashPanelIfEmpty(root: HTMLElement | null, text: string, reload: () => void): boolean {
  if (!root || root.childElementCount > 0) return false;
  const doc = root.ownerDocument;
  if (doc.querySelector('.crash-panel')) return false;
  const panel = doc.createElement('section');
  panel.className = 'crash-panel';
  panel.setAttribute('role', 'alert');
  const heading = doc.createElement('h1');
  heading.textContent = CRASH_HEADING;
  const detail = doc.createElement('pre');
  detail.textContent = text;
  const button = doc.createElement('button');
  button.type = 'button';
  button.textContent = 'Reload';
  button.addEventListener('click', reload);
  panel.append(heading, detail, button);
  root.after(panel);
  return true;
}
