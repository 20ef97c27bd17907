// The phone flow once against a receiver on the X11 platform: pairing by the
// keypad, a tap on the trackpad and text typed on the keyboard panel arrive
// at a recording X client on a fresh Xvfb, also after the desktop switched
// to a Russian layout with Caps Lock on; the apps panel lists the desktop's
// own applications.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Receiver, waitFor } from '../../web/lib/receiver.mjs';
import { launchBrowser, newPhone, pairByKeypad, openPanel, screenshot } from '../../web/lib/browser.mjs';
import { tap, center } from '../../web/lib/touch.mjs';

// A child whose standard output is collected.
function start(binary, args, env = {}) {
  const child = spawn(binary, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  child.out = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => { child.out += chunk; });
  return child;
}

describe('the phone on an X11 desktop', () => {
  let xvfb;
  let recorder;
  let receiver;
  let browser;
  let page;
  let display;
  // What a soft keyboard does: a keydown that names no key, then the text.
  const softType = async (text) => {
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Unidentified', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Unidentified', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
    await page.cdp.send('Input.insertText', { text });
  };
  const lines = () => recorder.out.split('\n').slice(1).filter(Boolean);
  const typed = () => lines().filter((l) => l.startsWith('text ')).map((l) => l.slice(5)).join('');

  before(async () => {
    xvfb = start(process.env.CORVANE_XVFB, ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp']);
    const number = await waitFor(() => (xvfb.out.includes('\n') ? xvfb.out.trim() : null), { what: 'Xvfb' });
    display = `:${number}`;
    // The desktop's application entries.
    const share = mkdtempSync(join(tmpdir(), 'corvane-xdg-'));
    mkdirSync(join(share, 'applications'));
    writeFileSync(join(share, 'applications', 'editor.desktop'),
      '[Desktop Entry]\nType=Application\nName=Text Editor\nExec=/bin/true %F\nCategories=Utility;TextEditor;\n');
    recorder = start(process.env.CORVANE_X11_RECORDER, [], { DISPLAY: display });
    await waitFor(() => recorder.out.startsWith('ready\n'), { what: 'the recording client' });
    receiver = await Receiver.start({ env: { CORVANE_PLATFORM: 'x11', DISPLAY: display, XDG_DATA_HOME: share, XDG_DATA_DIRS: share } });
    browser = await launchBrowser();
    page = await newPhone(browser);
    await pairByKeypad(page, receiver);
  });
  after(async () => {
    const errors = page?.pageErrors ?? [];
    await browser?.close();
    await receiver?.stop();
    recorder?.kill();
    xvfb?.kill();
    assert.deepEqual(errors, [], 'the app threw no script errors');
  });

  test('a tap on the trackpad clicks the left button on the X display', async () => {
    await openPanel(page, 'trackpad');
    await tap(page, [await center(page, '#pad')]);
    await waitFor(() => lines().some((l) => l.startsWith('button 1 ')), { what: 'a left click in the X client' });
  });

  test('text typed on the phone, emoji and all, arrives in the X client', async () => {
    await openPanel(page, 'keyboard');
    await page.locator('#type-field').tap();
    await softType('héllo 😀');
    await waitFor(() => typed() === 'héllo 😀', { what: `"héllo 😀" in the X client (so far "${typed()}")` });
    await screenshot(page, 'x11-keyboard');
  });

  test('after a switch to a Russian layout with Caps Lock on, text still arrives as typed', async () => {
    const env = { ...process.env, DISPLAY: display };
    execFileSync('setxkbmap', ['-layout', 'ru,us'], { env });
    execFileSync('xdotool', ['key', 'Caps_Lock'], { env });
    const before = typed();
    await openPanel(page, 'keyboard');
    await page.locator('#type-field').tap();
    await softType('Hello Привет');
    await waitFor(() => typed() === `${before}Hello Привет`, { what: `"Hello Привет" in the X client (so far "${typed()}")` });
  });

  test('the apps panel lists the desktop\'s own applications', async () => {
    await openPanel(page, 'apps');
    await page.locator('.app-tile', { hasText: 'Text Editor' }).waitFor();
    await screenshot(page, 'x11-apps');
  });
});
