// The monitors panel on a two-monitor virtual desktop: drawn to scale, tap
// to warp, previous/next, the lock and the edge resistance.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitFor } from '../lib/receiver.mjs';
import { pairedPhone, openPanel, screenshot, token, waitJournal } from '../lib/browser.mjs';
import { drag, center } from '../lib/touch.mjs';
import { PENDING } from '../lib/pending.mjs';

const LAYOUT = '1920x1080+0+0,1280x1024+1920+0';

describe('monitors', { skip: PENDING.monitors }, () => {
  let receiver;
  let phone;
  let page;
  let mark;

  const warps = (lines) => lines.filter((l) => l.call === 'set_cursor_pos').map((l) => [l.x, l.y]);
  const settings = async () => (await receiver.api('GET', '/api/monitors', { token: await token(page) })).json;

  before(async () => {
    phone = await pairedPhone({ receiverOptions: { monitors: LAYOUT }, panel: 'monitors' });
    ({ receiver, page } = phone);
    await page.locator('.monitor').nth(1).waitFor();
  });
  after(() => phone?.close());
  beforeEach(() => {
    mark = receiver.journal().length;
  });

  test('the monitors are drawn to scale and side by side', async () => {
    await screenshot(page, 'monitors');
    const boxes = await page.locator('.monitor').evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()));
    assert.equal(boxes.length, 2);
    const gap = 4;
    assert.ok(Math.abs((boxes[0].width + gap) / (boxes[1].width + gap) - 1920 / 1280) < 0.02, 'widths to scale');
    assert.ok(Math.abs((boxes[0].height + gap) / (boxes[1].height + gap) - 1080 / 1024) < 0.02, 'heights to scale');
    assert.ok(boxes[1].left >= boxes[0].right - 1, 'the second lies right of the first');
    assert.match(await page.locator('.monitor').nth(0).textContent(), /1920×1080.*Primary/);
  });

  test('tapping a monitor puts the pointer at its centre and marks it active', async () => {
    await page.locator('.monitor[data-index="1"]').tap();
    const lines = await waitJournal(receiver, mark, (l) => warps(l).length >= 1, 'the warp');
    assert.deepEqual(warps(lines), [[1920 + 640, 512]]);
    assert.deepEqual(receiver.pointer(), { x: 2560, y: 512 });
    await page.locator('.monitor[data-index="1"].active').waitFor();
  });

  test('Next and Previous cycle through the monitors from the one under the pointer', async () => {
    await page.locator('#monitor-next').tap();
    await waitJournal(receiver, mark, (l) => warps(l).length >= 1, 'the first cycle');
    await page.locator('#monitor-prev').tap();
    const lines = await waitJournal(receiver, mark, (l) => warps(l).length >= 2, 'the second cycle');
    assert.deepEqual(warps(lines), [[960, 540], [2560, 512]]);
    await page.locator('.monitor[data-index="1"].active').waitFor();
  });

  test('locked to its monitor, the pointer stops at the border however far the finger goes', async () => {
    await page.locator('.monitor[data-index="0"]').tap();
    await waitJournal(receiver, mark, (l) => warps(l).length >= 1, 'the warp to monitor 1');
    await page.locator('#monitor-lock').check();
    await waitFor(async () => (await settings()).lock_to_monitor === true, { what: 'the lock' });
    await openPanel(page, 'trackpad');
    const pad = await center(page, '#pad');
    for (let i = 0; i < 4; i++) await drag(page, [{ x: pad.x - 150, y: pad.y }], 300, 0, { steps: 10 });
    await sleep(300);
    assert.equal(receiver.pointer().x, 1919, 'held at the last column of the first monitor');
    await openPanel(page, 'monitors');
    await page.locator('#monitor-lock').uncheck();
    await waitFor(async () => (await settings()).lock_to_monitor === false, { what: 'the unlock' });
  });

  test('the edge resistance slider sets the resistance and keeps the other settings', async () => {
    await page.locator('#edge-resistance').evaluate((el) => {
      el.value = '40';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await waitFor(async () => (await settings()).edge_resistance === 40, { what: 'the resistance' });
    assert.equal(await page.locator('#edge-resistance-value').textContent(), '40 px');
    const s = await settings();
    assert.equal(s.active_index, 0, 'the active monitor stays');
    assert.equal(s.lock_to_monitor, false);
  });
});
