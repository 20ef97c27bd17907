// Pairing and the connection: by the keypad, by a ?code= link, the stored
// token checked at start, refusals in words, revocation and a second phone.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Receiver, waitFor } from '../lib/receiver.mjs';
import { launchBrowser, newPhone, pairByKeypad, waitConnected, token, screenshot } from '../lib/browser.mjs';

describe('pairing and connection', () => {
  let receiver;
  let browser;

  before(async () => {
    receiver = await Receiver.start();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await receiver?.stop();
  });

  // A phone for one test, put away when the test ends however it ends.
  async function phone(t) {
    const page = await newPhone(browser);
    t.after(() => page.context().close());
    return page;
  }

  test('a code typed on the keypad pairs the phone under a name taken from the browser', async (t) => {
    const page = await phone(t);
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    await page.goto(`${receiver.pageUrl}/`);
    // Served over plain HTTP on the LAN, the app runs without a secure context.
    assert.equal(await page.evaluate(() => window.isSecureContext), false);
    await page.locator('#pairing').waitFor({ state: 'visible' });
    const code = await receiver.pairingCode();
    for (const digit of code.slice(0, 3)) await page.locator(`#keypad [data-key="${digit}"]`).tap();
    await screenshot(page, 'pairing');
    for (const digit of code.slice(3)) await page.locator(`#keypad [data-key="${digit}"]`).tap();
    await waitConnected(page);
    assert.equal(await page.locator('#conn-text').textContent(), 'Connected');
    const stored = await token(page);
    assert.equal((await receiver.api('GET', `/api/pair/validate?token=${stored}`)).json.valid, true);
    const devices = (await receiver.api('GET', '/api/devices', { token: stored })).json.devices;
    assert.deepEqual(devices.map((d) => d.name), ['Chrome on Pixel 8']);
    // The session says hello and measures the round trip.
    assert.equal(page.sent[0].t, 'hello');
    await page.waitForFunction(() => /\d+ ms/.test(document.getElementById('rtt').textContent));
    // Everything the app needs comes from the receiver itself.
    assert.deepEqual(requests.filter((url) => !url.startsWith(`${receiver.pageUrl}/`) && !url.startsWith('data:')), []);
    assert.deepEqual(page.pageErrors, []);
  });

  test('the app can be installed on the home screen: a manifest and its icons', async (t) => {
    const page = await phone(t);
    await page.goto(`${receiver.pageUrl}/`);
    const href = await page.locator('link[rel="manifest"]').getAttribute('href');
    const manifest = await (await fetch(new URL(href, `${receiver.url}/`))).json();
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.background_color, '#1a1a2e');
    const size = async (path) => {
      const response = await fetch(new URL(path, `${receiver.url}/`));
      assert.equal(response.headers.get('content-type'), 'image/png', path);
      const png = Buffer.from(await response.arrayBuffer());
      return [png.readUInt32BE(16), png.readUInt32BE(20)];
    };
    assert.deepEqual(manifest.icons.map((i) => i.sizes), ['192x192']);
    assert.deepEqual(await size(manifest.icons[0].src), [192, 192]);
    assert.deepEqual(await size('/icons/icon-cursor.png'), [96, 96]);
    // iOS: "Add to Home Screen" opens full screen, with its own icon.
    const meta = async (name) => page.locator(`meta[name="${name}"]`).getAttribute('content');
    assert.equal(await meta('apple-mobile-web-app-capable'), 'yes');
    assert.ok(await meta('apple-mobile-web-app-title'));
    assert.ok(await meta('apple-mobile-web-app-status-bar-style'));
    assert.deepEqual(await size(await page.locator('link[rel="apple-touch-icon"]').getAttribute('href')), [180, 180]);
  });

  test('a wrong code is refused with the reason in words and the code can be entered again', async (t) => {
    const page = await phone(t);
    await page.goto(`${receiver.pageUrl}/`);
    const code = await receiver.pairingCode();
    const wrong = code === '000000' ? '111111' : '000000';
    for (const digit of wrong) await page.locator(`#keypad [data-key="${digit}"]`).tap();
    await page.waitForFunction(() => /did not accept that code/.test(document.getElementById('pair-message').textContent));
    await screenshot(page, 'pairing-refused');
    // The reply does not tell why; the phone names every reason and the way on.
    const message = await page.locator('#pair-message').textContent();
    assert.match(message, /wrong, already used or expired/);
    assert.match(message, /shows a fresh one/);
    assert.equal(await page.locator('.code-box.filled').count(), 0, 'the boxes are empty again');
    for (const digit of code) await page.locator(`#keypad [data-key="${digit}"]`).tap();
    await waitConnected(page);
  });

  test('a link carrying ?code= pairs at once, leaves the code out of the address, and a reload stays paired', async (t) => {
    const page = await phone(t);
    const code = await receiver.pairingCode();
    await page.goto(`${receiver.pageUrl}/?code=${code}`);
    await waitConnected(page);
    assert.equal(new URL(page.url()).search, '');
    assert.ok(await token(page));
    await page.reload();
    await waitConnected(page);
    assert.equal(await page.locator('#pairing').isVisible(), false);
  });

  test('a stored token that the receiver no longer accepts leads back to pairing with a message', async (t) => {
    const page = await phone(t);
    await page.addInitScript(() => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('corvane.token', 'A'.repeat(43));
      }
    });
    await page.goto(`${receiver.pageUrl}/`);
    await page.locator('#pairing').waitFor({ state: 'visible' });
    assert.match(await page.locator('#pair-message').textContent(), /no longer paired/);
    assert.equal(await token(page), null, 'the dead token is forgotten');
  });

  test('revoking the device closes the session (4001) and the phone returns to pairing', async (t) => {
    const page = await phone(t);
    await pairByKeypad(page, receiver);
    const stored = await token(page);
    const devices = (await receiver.api('GET', '/api/devices', { token: stored })).json.devices;
    const mine = devices[devices.length - 1];
    assert.equal((await receiver.api('DELETE', `/api/devices/${mine.device_id}`, { token: stored })).status, 200);
    await page.locator('#pairing').waitFor({ state: 'visible' });
    assert.match(await page.locator('#pair-message').textContent(), /no longer paired/);
  });

  test('a second phone is covered by "Another phone is in control", and takes over once the first leaves', async (t) => {
    const first = await phone(t);
    await pairByKeypad(first, receiver);
    const second = await phone(t);
    await pairByKeypad(second, receiver, { connected: false });
    await second.waitForFunction(() => document.body.dataset.connection === 'busy');
    const cover = second.locator('#busy-cover');
    await cover.waitFor({ state: 'visible' });
    assert.match(await cover.textContent(), /Another phone is in control/);
    // The cover, not the trackpad, takes a touch in the middle of the pad.
    const pad = await second.locator('#pad').boundingBox();
    const hit = await second.evaluate(([x, y]) => document.elementFromPoint(x, y).closest('#busy-cover') !== null,
      [pad.x + pad.width / 2, pad.y + pad.height / 2]);
    assert.ok(hit, 'the pad is covered');
    await screenshot(second, 'another-phone-in-control');
    await first.context().close();
    await waitConnected(second);
    await cover.waitFor({ state: 'hidden' });
  });

  test('when the receiver restarts, the phone shows the lost connection and reconnects by itself', async (t) => {
    const page = await phone(t);
    await pairByKeypad(page, receiver);
    await receiver.kill();
    await page.waitForFunction(() => ['reconnecting', 'offline'].includes(document.body.dataset.connection));
    assert.match(await page.locator('#conn-text').textContent(), /Reconnecting|Cannot reach the PC/);
    await receiver.launch();
    await waitConnected(page);
  });

  test('the settings sheet shows the session figures, and Forget this PC drops the pairing', async (t) => {
    const page = await phone(t);
    await pairByKeypad(page, receiver);
    await page.locator('#open-settings').tap();
    await page.locator('#stats-button').tap();
    await page.waitForFunction(() => /Messages: \d+/.test(document.getElementById('session-stats').textContent));
    await page.waitForFunction(() => /Corvane 0\.\d+\.\d+ on the PC/.test(document.getElementById('about').textContent));
    await screenshot(page, 'settings');
    await page.locator('#forget-pc').tap();
    assert.equal(await page.locator('#pairing').isVisible(), false, 'the first tap only asks');
    await page.locator('#forget-pc').tap();
    await page.locator('#pairing').waitFor({ state: 'visible' });
    assert.match(await page.locator('#pair-message').textContent(), /forgot its pairing/);
    assert.equal(await token(page), null);
    assert.deepEqual(page.pageErrors, []);
  });
});

// Its own receiver: the pause holds for the address every page here uses.
describe('pairing paused after too many wrong codes', () => {
  let receiver;
  let browser;

  before(async () => {
    receiver = await Receiver.start();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await receiver?.stop();
  });

  test('the phone says until when, also for the right code, instead of "did not accept"', async (t) => {
    const page = await newPhone(browser);
    t.after(() => page.context().close());
    await page.goto(`${receiver.pageUrl}/`);
    await page.locator('#pairing').waitFor({ state: 'visible' });
    // Nine wrong codes from this address; the phone types the tenth.
    let code = await receiver.pairingCode();
    const wrong = () => (code === '000000' ? '111111' : '000000');
    for (let i = 0; i < 9; i++) {
      if (i % 5 === 0) code = await receiver.pairingCode();
      assert.equal((await receiver.api('POST', '/api/pair/confirm', { body: { code: wrong() } })).status, 401);
    }
    const typedAt = Date.now();
    for (const digit of wrong()) await page.locator(`#keypad [data-key="${digit}"]`).tap();
    await page.waitForFunction(() => /Too many wrong codes/.test(document.getElementById('pair-message').textContent));
    const message = await page.locator('#pair-message').textContent();
    const [, hh, mm] = /^Too many wrong codes: try again at (\d\d):(\d\d)\.$/.exec(message) ?? [];
    assert.ok(hh, message);
    // Ten minutes from the first failure, rounded up to the minute, in the phone's time.
    const shown = new Date(typedAt);
    shown.setHours(Number(hh), Number(mm), 0, 0);
    if (shown.getTime() < typedAt - 3600e3) shown.setDate(shown.getDate() + 1);
    const minutes = (shown.getTime() - typedAt) / 60e3;
    assert.ok(minutes > 9 && minutes <= 11, `${message} is ${minutes.toFixed(1)} min away`);
    await screenshot(page, 'pairing-paused');
    // The right code now gets the same answer: the pause holds for every code.
    code = await receiver.pairingCode();
    for (const digit of code) await page.locator(`#keypad [data-key="${digit}"]`).tap();
    await page.waitForFunction(() => document.getElementById('pair-message').textContent !== 'Pairing…');
    assert.equal(await page.locator('#pair-message').textContent(), message);
    assert.deepEqual(page.pageErrors, []);
  });
});
