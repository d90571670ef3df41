// What the browser tests share: the program started headless with its own
// data folder ($XDG_DATA_HOME), Debian's Chromium through playwright-core,
// temporary folders removed at the end, and a runner that reports each case.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const program = process.argv[2];
if (!program) {
  console.error(`usage: ${process.argv[1]} <path of dunmara-veyl>`);
  process.exit(2);
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
export const TIMEOUT_MS = 20000;

const cleanups = [];
// Programs are stopped and awaited before their folders are removed; a step
// that fails is reported and the others still run.
const onExit = async () => {
  for (const f of cleanups.splice(0).reverse()) {
    try {
      await f();
    } catch (error) {
      console.log(`cleanup: ${error?.message ?? error}`);
    }
  }
};

export function tempDir(name) {
  const dir = mkdtempSync(join(tmpdir(), `dv-browser-${name}-`));
  // A program that is still ending (its exit backup) may write into it meanwhile.
  cleanups.push(() => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));
  return dir;
}

// One configuration folder per data folder, so a restarted program finds
// the key its first start made.
const configHomes = new Map();
function configHomeFor(dataHome) {
  if (!configHomes.has(dataHome)) configHomes.set(dataHome, tempDir('config'));
  return configHomes.get(dataHome);
}

function withoutSessionBus(env) {
  const { DBUS_SESSION_BUS_ADDRESS: _bus, ...rest } = env;
  return rest;
}

// Starts the program headless and resolves with its address once it listens.
export function startProgram(dataHome) {
  const child = spawn(program, ['--headless', '--port', '0'], {
    // The key store, too, is the test's own: a file store kept for this data
    // folder, never the user's configuration folder or desktop keyring.
    env: {
      ...withoutSessionBus(process.env),
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: configHomeFor(dataHome),
      XDG_RUNTIME_DIR: join(configHomeFor(dataHome), 'no-runtime'),
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // Resolves once the program has ended: its exit routine (the exit backup,
  // the log) still writes into its folders after SIGTERM.
  const stop = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    return Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 60000).unref())]);
  };
  cleanups.push(stop);
  return new Promise((resolve, reject) => {
    // Start-up under a loaded machine (sanitizers, parallel tests) can take a while.
    const timer = setTimeout(() => reject(new Error('the program printed no address')), 3 * TIMEOUT_MS);
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+\/#key=[0-9a-f]{32})$/.exec(line);
      if (match) resolve({ url: match[1], stop });
      else reject(new Error(`unexpected first line: ${JSON.stringify(line)}`));
    });
    child.once('exit', (code) => reject(new Error(`the program ended with code ${code} before listening`)));
  });
}

// The bridge answers of a route are held back until release() is called, so
// that the Starting screen can be seen.
export async function holdBridge(page, command) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route(`**/ipc/${command}`, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

// Runs each { name, body(context) } in turn in one browser; exits with 0 when
// all passed.
export async function runCases(cases) {
  let passed = 0;
  let failed = 0;
  // A fresh profile folder for every run.
  const context = await chromium.launchPersistentContext(tempDir('profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  try {
    for (const { name, body } of cases) {
      try {
        await body(context);
        passed++;
        console.log(`ok   ${name}`);
      } catch (error) {
        failed++;
        console.log(`FAIL ${name}\n     ${String(error?.stack ?? error).split('\n').join('\n     ')}`);
      }
    }
  } finally {
    await context.close();
    await onExit();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

// One command over the bridge, as the page would send it; a refusal throws.
export async function bridge(url, command, args) {
  const { origin, hash } = new URL(url);
  const key = new URLSearchParams(hash.slice(1)).get('key');
  const response = await fetch(`${origin}/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Bridge-Key': key },
    body: JSON.stringify(args),
  });
  if (response.status !== 200) throw new Error(`${command}: ${response.status} ${await response.text()}`);
  return response.json();
}

// Waits until the locator shows exactly this text.
export async function expectText(locator, wanted) {
  const deadline = Date.now() + TIMEOUT_MS;
  let text = '';
  while (Date.now() < deadline) {
    text = ((await locator.textContent()) ?? '').trim();
    if (text === wanted) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`wanted ${JSON.stringify(wanted)}, shown ${JSON.stringify(text)}`);
}

// Waits until the element has the focus (it comes once the screen's data is
// drawn).
export async function expectFocused(locator, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (!(await locator.evaluate((el) => el === document.activeElement))) {
    if (Date.now() > deadline) throw new Error(`${what} has no focus`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export const WINDOW_SIZES = [
  { width: 1320, height: 840 },
  { width: 1024, height: 680 },
];

// Photographs the page at both window sizes into the folder (nothing without
// one) and fails when the screen scrolls sideways at either.
export async function photograph(page, folder, name) {
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(folder, `${name}-${size.width}x${size.height}.png`) });
    const wide = await page.evaluate(() => {
      const main = document.querySelector('.app-main');
      return main ? main.scrollWidth > main.clientWidth : false;
    });
    if (wide) throw new Error(`${name} scrolls sideways at ${size.width}×${size.height}`);
  }
  await page.setViewportSize(WINDOW_SIZES[0]);
}
