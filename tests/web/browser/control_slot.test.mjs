// One phone in control at a time, and none that keeps the others out: a
// covered phone takes over on request (the first is told, and its held
// button is let go), a page that is hidden lets go of its session, and a
// page that is frozen (its browser still answering the socket's pings) is
// let go of by the receiver once it has been silent for 10 s.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Receiver, waitFor } from '../lib/receiver.mjs';
import { launchBrowser, newPhone, pairByKeypad, waitConnected, sentOfType, screenshot } from '../lib/browser.mjs';
import { buttonEvents } from '../lib/journal.mjs';

const IPHONE_UA = 'Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Mobile/15E148 Safari/604.1';

const state = (page) => page.evaluate(() => document.body.dataset.connection);
const waitState = (page, wanted, timeout = 10000) =>
  page.waitForFunction((s) => document.body.dataset.connection === s, wanted, { timeout });

// Makes the page hidden or visible again, as switching apps or locking the
// screen does, with the event the browser sends.
async function setVisibility(page, visibility) {
  await page.evaluate((v) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => v });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => v === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, visibility);
}

describe('the control slot', () => {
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

  async function phone(t, options) {
    const page = await newPhone(browser, options);
    t.after(async () => {
      const errors = page.pageErrors;
      await page.context().close();
      assert.deepEqual(errors, [], 'the app threw no script errors');
    });
    return page;
  }

  test('"Use this phone instead": the first phone is told "Another phone took over" and gets back in once the other leaves', async (t) => {
    const first = await phone(t);
    await pairByKeypad(first, receiver);
    const second = await phone(t, { userAgent: IPHONE_UA });
    await pairByKeypad(second, receiver, { connected: false });
    await waitState(second, 'busy');
    const button = second.locator('#take-over');
    await button.waitFor({ state: 'visible' });
    assert.equal(await button.textContent(), 'Use this phone instead');
    await screenshot(second, 'control-slot-busy');

    const tapped = Date.now();
    await button.tap();
    await waitConnected(second);
    t.diagnostic(`in control ${Date.now() - tapped} ms after the tap`);
    await waitState(first, 'taken_over');
    const cover = first.locator('#busy-cover');
    await cover.waitFor({ state: 'visible' });
    assert.match(await first.locator('#busy-title').textContent(), /^Another phone took over$/);
    assert.equal(await first.locator('#conn-text').textContent(), 'Another phone took over');
    await screenshot(first, 'control-slot-taken-over');
    await waitFor(() => receiver.logHas("Control taken over by 'Safari on iPhone' from 'Chrome on Pixel 8'"),
      { what: 'the take-over log line' });

    // The first phone keeps waiting quietly and is back once the second leaves.
    await second.context().close();
    await waitConnected(first);
    await cover.waitFor({ state: 'hidden' });
  });

  test('a button the first phone holds is let go when another phone takes over', async (t) => {
    const first = await phone(t);
    await pairByKeypad(first, receiver);
    const second = await phone(t);
    await pairByKeypad(second, receiver, { connected: false });
    await waitState(second, 'busy');
    const mark = receiver.journal().length;
    const box = await first.locator('#button-left').boundingBox();
    await first.cdp.send('Input.dispatchTouchEvent', {
      type: 'touchStart', touchPoints: [{ x: box.x + box.width / 2, y: box.y + box.height / 2, id: 0 }],
    });
    await waitFor(() => buttonEvents(receiver.since(mark)).includes('LEFTDOWN'), { what: 'the button held down' });
    await second.locator('#take-over').tap();
    await waitConnected(second);
    await waitState(first, 'taken_over');
    await first.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await waitFor(() => buttonEvents(receiver.since(mark)).includes('LEFTUP'), { what: 'the held button let go' });
    assert.deepEqual(buttonEvents(receiver.since(mark)), ['LEFTDOWN', 'LEFTUP']);
  });

  test('the first phone can take control back the same way', async (t) => {
    const first = await phone(t);
    await pairByKeypad(first, receiver);
    const second = await phone(t);
    await pairByKeypad(second, receiver, { connected: false });
    await second.locator('#take-over').tap();
    await waitConnected(second);
    await waitState(first, 'taken_over');
    await first.locator('#take-over').tap();
    await waitConnected(first);
    await waitState(second, 'taken_over');
  });

  test('a hidden page lets go of its session at once and is back in control when shown', async (t) => {
    const first = await phone(t);
    await pairByKeypad(first, receiver);
    const second = await phone(t);
    await pairByKeypad(second, receiver, { connected: false });
    await waitState(second, 'busy');
    await setVisibility(first, 'hidden');
    await waitState(first, 'hidden');
    // The waiting phone gets in without anyone tapping anything.
    await waitConnected(second);
    await second.context().close();
    const pingsBefore = sentOfType(first, 'ping').length;
    await setVisibility(first, 'visible');
    await waitConnected(first);
    await waitFor(() => sentOfType(first, 'ping').length > pingsBefore, { what: 'the heartbeat again' });
  });

  // A page whose scripts stand still (a locked phone that froze the page
  // without hiding it first): paused in the debugger, while the browser
  // itself keeps answering the socket's pings.
  test('a frozen page keeps its socket, but the receiver lets go of it after 10 s of silence', async (t) => {
    const first = await phone(t);
    await pairByKeypad(first, receiver);
    const second = await phone(t);
    await pairByKeypad(second, receiver, { connected: false });
    await waitState(second, 'busy');
    const frozen = Date.now();
    await first.cdp.send('Debugger.enable');
    await first.cdp.send('Debugger.pause');
    // The limit, then the waiting phone's next try (its backoff reaches 8 s).
    await second.waitForFunction(() => document.body.dataset.connection === 'open', null, { timeout: 25000 });
    const took = Date.now() - frozen;
    t.diagnostic(`the waiting phone was in control ${took} ms after the first froze`);
    assert.ok(took >= 9000, `not before the silence limit (${took} ms)`);
    assert.ok(took < 20000, `within the silence limit and a backoff (${took} ms)`);
    assert.ok(receiver.logHas('nothing received for 10 s'));
    // Thawed, the first phone learns it lost the session and waits its turn.
    await first.cdp.send('Debugger.resume');
    await waitFor(async () => ['busy', 'reconnecting', 'connecting'].includes(await state(first)), { what: 'the first phone to wait' });
  });
});
