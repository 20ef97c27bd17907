// Runs the controller web app's browser tests: node's test runner over
// browser/*.test.mjs, each file against its own build/corvane --headless on
// the virtual desktop, in Debian's chromium driven by playwright-core.
//
//   node run-web-tests.mjs --binary build/corvane --screenshots build/web-screenshots [test files]
//
// Screenshots of every panel are saved in the screenshots folder.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readdirSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpus } from 'node:os';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  if (i < 0) return undefined;
  const [, value] = args.splice(i, 2);
  return value;
};

const binary = resolve(option('--binary') || join(here, '..', '..', 'build', 'corvane'));
const screenshots = resolve(option('--screenshots') || join(dirname(binary), 'web-screenshots'));

function findChromium() {
  if (process.env.CORVANE_CHROMIUM) return process.env.CORVANE_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

function fail(message) {
  console.error(`web tests: ${message}`);
  process.exit(1);
}

if (!existsSync(binary)) fail(`no receiver binary at ${binary}; build the corvane target first`);
if (!existsSync(join(here, 'node_modules', 'playwright-core'))) {
  fail('playwright-core is not installed in tests/web; run scripts/install-deps.sh (it runs npm ci there)');
}
const chromium = findChromium();
if (!chromium || !existsSync(chromium)) fail('chromium was not found on PATH; run scripts/install-deps.sh');

mkdirSync(screenshots, { recursive: true });
const files = args.length > 0
  ? args.map((f) => resolve(f))
  : readdirSync(join(here, 'browser')).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => join(here, 'browser', f));

// Each file runs a receiver and a browser; two at a time keeps a two-core
// machine responsive.
const concurrency = Math.max(1, Math.min(2, cpus().length - 1));
const child = spawn(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], {
  cwd: here,
  stdio: 'inherit',
  env: { ...process.env, CORVANE_BINARY: binary, CORVANE_WEB_SCREENSHOTS: screenshots, CORVANE_CHROMIUM: chromium },
});
child.on('exit', (code, signal) => process.exit(signal ? 1 : code ?? 1));
