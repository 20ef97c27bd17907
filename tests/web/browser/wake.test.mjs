// Staying connected across the phone's sleep: a page frozen (the browser's
// page lifecycle) while the receiver restarts is back in control soon after
// it resumes, after a short and after a long freeze; and the round trip is
// shown from a ping about once a second.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Receiver, waitFor } from '../lib/receiver.mjs';
import { launchBrowser, newPhone, pairByKeypad, waitConnected, sentOfType } from '../lib/browser.mjs';
import { center } from '../lib/touch.mjs';
import { moveTotal } from '../lib/journal.mjs';

describe('waking up', () => {
  let receiver;
  let browser;
  let page;

  before(async () => {
    receiver = await Receiver.start();
    browser = await launchBrowser();
    page = await newPhone(browser);
    await pairByKeypad(page, receiver);
  });
  after(async () => {
    const errors = page?.pageErrors ?? [];
    await browser?.close();
    await receiver?.stop();
    assert.deepEqual(errors, [], 'the app threw no script errors');
  });

  test('while connected, a ping goes out about once a second and the round trip is shown', async () => {
    page.sent.length = 0;
    await sleep(3200);
    const pings = sentOfType(page, 'ping').length;
    assert.ok(pings >= 3 && pings <= 5, `${pings} pings in 3.2 s`);
    assert.match(await page.locator('#rtt').textContent(), /^\d+ ms$/);
  });

  // Freezes the page, restarts the receiver meanwhile, resumes the page and
  // swipes until the pointer moves: the time from resume to that move.
  async function resumeToMove(freezeMs) {
    await page.cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    await receiver.kill();
    await receiver.launch();
    await sleep(freezeMs);
    const mark = receiver.journal().length;
    const pad = await center(page, '#pad');
    const resumed = Date.now();
    await page.cdp.send('Page.setWebLifecycleState', { state: 'active' });
    const touch = (type, x) => page.cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: type === 'touchEnd' ? [] : [{ x, y: pad.y, id: 0, radiusX: 4, radiusY: 4, force: 1 }],
    });
    let moved = false;
    while (!moved && Date.now() - resumed < 10000) {
      await touch('touchStart', pad.x - 60);
      for (let i = 1; i <= 6 && !moved; i++) {
        await touch('touchMove', pad.x - 60 + 10 * i);
        moved = moveTotal(receiver.since(mark)).dx > 0;
      }
      await touch('touchEnd');
      if (!moved) moved = await waitFor(() => moveTotal(receiver.since(mark)).dx > 0, { timeout: 50 }).catch(() => false);
    }
    const took = Date.now() - resumed;
    assert.ok(moved, 'the pointer moved after the resume');
    await waitConnected(page);
    return took;
  }

  test('frozen across a receiver restart: in control again within a second of resuming', async (t) => {
    const took = await resumeToMove(300);
    t.diagnostic(`${took} ms from resume to the first move`);
    assert.ok(took < 1000, `${took} ms from resume to the first move`);
  });

  test('after a long freeze across a restart: in control again within a second of resuming', async (t) => {
    const took = await resumeToMove(12000);
    t.diagnostic(`${took} ms from resume to the first move`);
    assert.ok(took < 1000, `${took} ms from resume to the first move`);
  });
});
