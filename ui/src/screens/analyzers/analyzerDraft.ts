// The analyzer form's draft, and the profile and transport texts it saves.
// The profile is built from the stored one (unknown keys kept), its name set
// to the analyzer's and its code map taken from the lines "CODE=PARAM".
import type { AnalyzerRow } from '../../generated/api';

export const SPEEDS = [2400, 4800, 9600, 19200, 38400, 57600, 115200];
export const NETWORK_LABEL = 'Network (analyzer connects to this PC)';

export interface AnalyzerDraft {
  name: string;
  protocol: 'astm' | 'hl7';
  kind: 'serial' | 'tcp_listen';
  port: string;
  baud: number;
  data_bits: number;
  parity: string;
  stop_bits: number;
  bind: string;
  tcp_port: string;
  allowed_peers: string;
  code_map: string;
  active: boolean;
  profileBase: Record<string, unknown>;
}

function readObject(text: string): Record<string, unknown> {
  try {
    const v: unknown = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function draftOf(row: AnalyzerRow | null): AnalyzerDraft {
  const profile = row ? readObject(row.profile) : { protocol: 'astm' };
  const t = row ? readObject(row.transport) : {};
  const map = (profile.code_map ?? {}) as Record<string, string>;
  return {
    name: row?.name ?? '',
    protocol: profile.protocol === 'hl7' ? 'hl7' : 'astm',
    kind: t.kind === 'tcp_listen' ? 'tcp_listen' : 'serial',
    port: t.kind === 'serial' && typeof t.port === 'string' ? t.port : '',
    baud: typeof t.baud === 'number' ? t.baud : 9600,
    data_bits: typeof t.data_bits === 'number' ? t.data_bits : 8,
    parity: typeof t.parity === 'string' ? t.parity : 'none',
    stop_bits: typeof t.stop_bits === 'number' ? t.stop_bits : 1,
    bind: typeof t.bind === 'string' ? t.bind : '0.0.0.0',
    tcp_port: t.kind === 'tcp_listen' && typeof t.port === 'number' ? String(t.port) : '5100',
    allowed_peers: Array.isArray(t.allowed_peers) ? (t.allowed_peers as string[]).join(', ') : '',
    code_map: Object.entries(map)
      .map(([code, param]) => `${code}=${param}`)
      .join('\n'),
    active: row?.active ?? true,
    profileBase: profile,
  };
}

// Lines "CODE=PARAM"; PARAM upper-cased; blank lines and lines without "=" left out.
export function parseCodeMap(text: string): Record<string, string> {
  const map: Record<string, string> = {};
  for (const line of text.split('\n')) {
    const at = line.indexOf('=');
    if (at < 0) continue;
    const code = line.slice(0, at).trim();
    const param = line.slice(at + 1).trim().toUpperCase();
    if (code !== '' && param !== '') map[code] = param;
  }
  return map;
}

export function splitPeers(text: string): string[] {
  return text
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');
}

export function profileText(d: AnalyzerDraft): string {
  return JSON.stringify({ ...d.profileBase, name: d.name, protocol: d.protocol, code_map: parseCodeMap(d.code_map) });
}

export const PORT_PROBLEM = 'Enter a port number from 1 to 65535';

// The listening port as a number, or null when the text is no port: the
// form says so beside the box instead of sending it.
export function tcpPort(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}

export function transportText(d: AnalyzerDraft): string {
  if (d.kind === 'serial') {
    return JSON.stringify({
      kind: 'serial',
      port: d.port,
      baud: d.baud,
      data_bits: d.data_bits,
      parity: d.parity,
      stop_bits: d.stop_bits,
    });
  }
  const port = tcpPort(d.tcp_port);
  return JSON.stringify({ kind: 'tcp_listen', bind: d.bind.trim(), port, allowed_peers: splitPeers(d.allowed_peers) });
}
