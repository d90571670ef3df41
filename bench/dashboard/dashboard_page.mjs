// The dashboard as the owner sees it, timed in Debian's Chromium on a
// generated lab that dv_dashboard_bench has prepared (its --work folder,
// already brought to this build's schema):
//
//   node bench/dashboard/dashboard_page.mjs <path of dunmara-veyl> <lab folder> [--runs N] [--days 30,365]
//                                           [--last-day YYYY-MM-DD] [--tab NAME]
//
// Starts the program headless on the lab, signs in on the page, waits for
// the start's data check, opens Analytics and, for each span ending on the
// lab's last day (each press a day earlier), picks the dates and presses Apply N times (3). For each
// press it prints: when the answer arrived (from the click), when the key
// figures and the first section were drawn, how long after the answer's
// arrival that was, the longest frozen frame from the click until the
// screen was drawn (the longest gap between two animation frames, and the
// longest task the browser reported), and the longest in the 3 s after it
// was drawn ("then": what is read after, a long span's doctor lists). With
// --tab, that section (say "Doctors") is open from each span's second press
// on.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from '../../ui/node_modules/playwright-core/index.mjs';

const [program, lab, ...rest] = process.argv.slice(2);
if (!program || !lab) {
  console.error('usage: dashboard_page.mjs <path of dunmara-veyl> <lab folder> [--runs N] [--days 30,365]');
  process.exit(2);
}
const option = (name, fallback) => {
  const at = rest.indexOf(name);
  return at >= 0 && at + 1 < rest.length ? rest[at + 1] : fallback;
};
const RUNS = Number(option('--runs', '3'));
const SPANS = option('--days', '30,365').split(',').map(Number);
const TAB = option('--tab', null);
const USER = 'admin';
// How long after the screen is drawn its frames are still watched.
const AFTER_MS = 3000;
const PASSWORD = 'datagen pass 1';

function startProgram() {
  const { DBUS_SESSION_BUS_ADDRESS: _bus, ...env } = process.env;
  const child = spawn(program, ['--headless', '--port', '0'], {
    env: { ...env, XDG_DATA_HOME: join(lab, 'data'), XDG_CONFIG_HOME: join(lab, 'config'), XDG_RUNTIME_DIR: join(lab, 'no-runtime') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+\/#key=([0-9a-f]{32}))$/.exec(line);
      if (match) resolve({ child, url: match[1], key: match[2] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`the program ended with code ${code}`)));
  });
}

const pct = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const fmt = (v) => v.toFixed(0).padStart(7);

const { child, url } = await startProgram();
try {
  // The start's data check first: the dashboards are timed after it, once
  // the log has its pass (or a finding) after this start's first line.
  const log = join(lab, 'data', 'in.dunmara.veyl', 'logs', 'teskora.log');
  for (;;) {
    const lines = readFileSync(log, 'utf8').split('\n');
    const start = lines.findLastIndex((l) => l.includes('started v'));
    if (lines.slice(start).some((l) => l.includes('data check of this start passed in') || l.includes('boot failed:'))) break;
    await new Promise((r) => setTimeout(r, 500));
  }
  // The lab's last day, as dv_dashboard_bench printed it.
  const lastDay = option('--last-day', '2022-12-31');

  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const page = await browser.newPage({ viewport: { width: 1320, height: 840 } });
  page.setDefaultTimeout(600000);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill(USER);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('button', { name: 'Analytics', exact: true }).click();
  await page.getByRole('heading', { name: 'Analytics' }).waitFor();
  await page.getByRole('button', { name: 'Apply' }).waitFor();

  // The frames the page draws, and the tasks the browser reports as long.
  await page.evaluate(() => {
    const w = window;
    w.__frames = [];
    const tick = (t) => {
      w.__frames.push(t);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    w.__tasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__tasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask', buffered: true });
  });

  console.log(`lab ${lab}: the dashboard in Chromium, ${RUNS} presses of Apply per span, ending ${lastDay} (ms)`);
  for (const days of SPANS) {
    const figures = { answer: [], drawn: [], afterAnswer: [], frame: [], task: [], frameAfter: [] };
    for (let i = 0; i < RUNS; i++) {
      // Each press ends a day earlier: the screen answers a span it has shown
      // from its cache, without asking again.
      const end = Date.parse(`${lastDay}T00:00:00Z`) - i * 86400000;
      const day = (ms) => new Date(ms).toISOString().slice(0, 10);
      const fields = page.locator('input[type=date]');
      await fields.nth(0).fill(day(end - (days - 1) * 86400000));
      await fields.nth(1).fill(day(end));
      // Press, then wait until the new dashboard is on screen and painted.
      const clicked = await page.evaluate(() => {
        window.__busyEnded = null;
        const body = () => document.querySelector('.analytics-body');
        const watch = new MutationObserver(() => {
          const b = body();
          if (window.__sawBusy && b && b.getAttribute('aria-busy') === 'false' && window.__busyEnded === null) {
            requestAnimationFrame(() => (window.__busyEnded = performance.now()));
          }
          if (document.querySelector('[role=progressbar]')) window.__sawBusy = true;
        });
        window.__sawBusy = false;
        watch.observe(document.body, { subtree: true, childList: true, attributes: true });
        window.__watch = watch;
        return performance.now();
      });
      await page.getByRole('button', { name: 'Apply' }).click();
      await page.waitForFunction(() => window.__busyEnded !== null, null, { polling: 50 });
      // What is still read after the screen is drawn (a long span's doctor
      // lists) must not freeze it either.
      await page.waitForTimeout(AFTER_MS);
      const r = await page.evaluate(([t0, afterMs]) => {
        window.__watch.disconnect();
        const end = window.__busyEnded;
        const entry = performance.getEntriesByType('resource').filter((e) => e.name.includes('/ipc/analytics')).pop();
        const longestGap = (from, to) => {
          const frames = window.__frames.filter((t) => t >= from && t <= to);
          let gap = 0;
          for (let k = 1; k < frames.length; k++) gap = Math.max(gap, frames[k] - frames[k - 1]);
          return gap;
        };
        const tasks = window.__tasks.filter((t) => t.start >= t0 && t.start <= end);
        performance.clearResourceTimings();
        return {
          answer: entry.responseEnd - t0,
          drawn: end - t0,
          afterAnswer: end - entry.responseEnd,
          frame: longestGap(t0, end + 20),
          task: tasks.reduce((m, t) => Math.max(m, t.duration), 0),
          frameAfter: longestGap(end, end + afterMs),
        };
      }, [clicked, AFTER_MS]);
      for (const k of Object.keys(figures)) figures[k].push(r[k]);
      // The section to watch from the next press on.
      if (TAB) await page.getByRole('tab', { name: TAB, exact: true }).click();
      console.log(
        `  ${String(days).padStart(3)} days #${i + 1}: answer ${fmt(r.answer)}  drawn ${fmt(r.drawn)}  ` +
          `drawn after the answer ${fmt(r.afterAnswer)}  longest frozen frame ${fmt(r.frame)}  longest task ${fmt(r.task)}  ` +
          `then ${fmt(r.frameAfter)}`,
      );
    }
    console.log(
      `  ${String(days).padStart(3)} days p50/p95: answer ${fmt(pct(figures.answer, 0.5))}/${fmt(pct(figures.answer, 0.95))}` +
        `  drawn ${fmt(pct(figures.drawn, 0.5))}/${fmt(pct(figures.drawn, 0.95))}` +
        `  after the answer ${fmt(pct(figures.afterAnswer, 0.5))}/${fmt(pct(figures.afterAnswer, 0.95))}` +
        `  frozen frame ${fmt(pct(figures.frame, 0.5))}/${fmt(pct(figures.frame, 0.95))}` +
        `  then ${fmt(pct(figures.frameAfter, 0.5))}/${fmt(pct(figures.frameAfter, 0.95))}`,
    );
  }
  await browser.close();
} finally {
  child.kill('SIGKILL');
}
