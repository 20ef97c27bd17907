// Starts the real receiver (build/corvane --headless) on the virtual desktop
// with its own data folder, home folder, free loopback port and journal.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const PC_HOST = 'corvane-pc.test';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(check, { timeout = 5000, interval = 25, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export class Receiver {
  static async start({ monitors, env = {} } = {}) {
    const binary = process.env.CORVANE_BINARY;
    if (!binary || !existsSync(binary)) throw new Error(`CORVANE_BINARY does not name the receiver binary: ${binary}`);
    const r = new Receiver();
    r.root = mkdtempSync(join(tmpdir(), 'corvane-web-'));
    r.home = join(r.root, 'home');
    r.journalPath = join(r.root, 'journal.jsonl');
    r.port = await freePort();
    const childEnv = {
      ...process.env,
      CORVANE_PLATFORM: 'virtual',
      CORVANE_HOST: '127.0.0.1',
      CORVANE_PORT: String(r.port),
      LOCALAPPDATA: join(r.root, 'appdata'),
      HOME: r.home,
      CORVANE_VIRTUAL_JOURNAL: r.journalPath,
      ...env,
    };
    if (monitors) childEnv.CORVANE_VIRTUAL_MONITORS = monitors;
    r.binary = binary;
    r.env = childEnv;
    r.stderr = '';
    await r.launch();
    return r;
  }

  // Starts the process (again, after kill(): same port, data and journal).
  async launch() {
    this.child = spawn(this.binary, ['--headless'], { env: this.env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    await waitFor(async () => {
      if (this.child.exitCode !== null) throw new Error(`receiver exited early:\n${this.stderr}`);
      try {
        return (await fetch(`${this.url}/api/status`)).ok;
      } catch {
        return false;
      }
    }, { timeout: 15000, what: 'the receiver to listen' });
  }

  async kill() {
    if (this.child && this.child.exitCode === null) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }

  get url() {
    return `http://127.0.0.1:${this.port}`;
  }

  // The address the phone opens: a LAN-like host name (the browser maps it
  // to loopback), so the page is not a secure context, as on a real phone.
  get pageUrl() {
    return `http://${PC_HOST}:${this.port}`;
  }

  async stop() {
    if (this.child && this.child.exitCode === null) {
      this.child.kill('SIGTERM');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(timer);
    }
    rmSync(this.root, { recursive: true, force: true });
  }

  async api(method, path, { token, body } = {}) {
    const headers = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const response = await fetch(this.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await response.text();
    let json = null;
    try { json = JSON.parse(text); } catch { json = null; }
    return { status: response.status, json, text };
  }

  // A fresh pairing code, as the PC's own status window would show it.
  async pairingCode() {
    const reply = await this.api('GET', '/api/pair');
    if (reply.status !== 200) throw new Error(`GET /api/pair answered ${reply.status}`);
    return reply.json.code;
  }

  async routeExists(method, path) {
    const reply = await this.api(method, path);
    return !(reply.status === 404 && reply.json && reply.json.detail === 'Not Found') && reply.status !== 405;
  }

  journal() {
    if (!existsSync(this.journalPath)) return [];
    return readFileSync(this.journalPath, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  // The journal lines written after `mark` (a length of an earlier journal()).
  since(mark) {
    return this.journal().slice(mark);
  }

  pointer() {
    const lines = this.journal();
    for (let i = lines.length - 1; i >= 0; i--) if (lines[i].pointer) return lines[i].pointer;
    return null;
  }

  logHas(text) {
    return this.stderr.includes(text);
  }
}
