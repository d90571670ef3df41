// After a load run: a backup made during it is tested, staged and restored
// on a copy of the run's folders; the restored database must pass the
// support check and hold every order booked today before the backup began.
// Usage: node restore_check.mjs PROGRAM COPY_OF_WORK BACKUP_FILE
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const program = process.argv[2];
const root = process.argv[3];
const env = { ...process.env, HOME: `${root}/home`, XDG_DATA_HOME: `${root}/data`, XDG_CONFIG_HOME: `${root}/config` };
delete env.DBUS_SESSION_BUS_ADDRESS;

function start() {
  const child = spawn(program, ['--headless', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => {
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/#key=[0-9a-f]{32})$/.exec(line);
      if (!m) reject(new Error(line));
      const stop = () => new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); });
      resolve({ url: m[1], stop });
    });
  });
}
async function call(url, command, args) {
  const { origin, hash } = new URL(url);
  const key = new URLSearchParams(hash.slice(1)).get('key');
  const r = await fetch(`${origin}/ipc/${command}`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Bridge-Key': key }, body: JSON.stringify(args) });
  const text = await r.text();
  if (r.status !== 200) throw new Error(`${command}: ${r.status} ${text}`);
  return JSON.parse(text);
}
async function signIn(url) {
  for (let i = 0; i < 60; i++) {
    try { return (await call(url, 'login', { username: 'admin', password: 'datagen pass 1' })).token; } catch (e) { await new Promise((r) => setTimeout(r, 1000)); }
  }
  throw new Error('no sign-in');
}
const today = new Date(Date.now() + 19800000).toISOString().slice(0, 10);

let p = await start();
let token = await signIn(p.url);
const path = process.argv[4];
const name = path.split('/').pop();
const m = /Dunmara-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})/.exec(name);
const file = { name, path };
const takenMs = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);  // the computer's zone here is UTC
console.log(`checking ${file.name}`);
const before = await call(p.url, 'list_orders', { token, day: today, days: 1, q: '', status: null });
const wanted = before.filter((o) => o.ordered_at < takenMs).map((o) => o.order_no);
console.log(`orders booked today: ${before.length}, before the backup began: ${wanted.length}`);
const tested = await call(p.url, 'test_backup', { token, path: file.path, secret: 'datagen backup 1' });
console.log('test_backup:', JSON.stringify(tested).slice(0, 300));
await call(p.url, 'stage_restore', { token, path: file.path, secret: 'datagen backup 1' });
await p.stop();

p = await start();
token = await signIn(p.url);
const check = await call(p.url, 'support_check', { token });
console.log('support_check:', JSON.stringify(check));
const after = await call(p.url, 'list_orders', { token, day: today, days: 1, q: '', status: null });
const have = new Set(after.map((o) => o.order_no));
const missing = wanted.filter((n) => !have.has(n));
console.log(`restored: ${after.length} orders today; missing of those booked before the backup: ${missing.length}`);
await p.stop();
process.exit(check.integrity_ok && check.audit_chain_ok && missing.length === 0 ? 0 : 1);
