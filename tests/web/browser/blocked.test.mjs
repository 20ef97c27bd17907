// The banner for input that Windows drops: an administrator window or the
// secure desktop in front of the virtual desktop (played from a file), seen
// by a phone that is using the trackpad with real touches.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pairedPhone, screenshot, waitConnected, waitJournal } from '../lib/browser.mjs';
import { waitFor } from '../lib/receiver.mjs';
import { drag, center } from '../lib/touch.mjs';
import { moveTotal } from '../lib/journal.mjs';

describe('blocked input banner', () => {
  let dir;
  let foreground;
  let phone;
  let receiver;
  let page;

  const play = (line) => writeFileSync(foreground, `${line}\n`);
  const banner = () => page.locator('#blocked-banner');
  const swipe = async () => {
    const pad = await center(page, '#pad');
    await drag(page, [{ x: pad.x - 60, y: pad.y }], 120, 0, { steps: 10 });
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'corvane-blocked-'));
    foreground = join(dir, 'foreground');
    play('ok');
    phone = await pairedPhone({ receiverOptions: { env: { CORVANE_VIRTUAL_FOREGROUND: foreground } } });
    ({ receiver, page } = phone);
  });
  after(async () => {
    await phone?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('appears while an administrator window is in front and clears when it goes', async () => {
    assert.equal(await banner().isVisible(), false);
    play('elevated Task Manager');
    const mark = receiver.journal().length;
    await swipe();
    await banner().waitFor({ state: 'visible', timeout: 3000 });
    assert.equal(await page.locator('#blocked-title').textContent(),
      'Windows is not letting Corvane control Task Manager, which runs as administrator');
    assert.match(await page.locator('#blocked-hint').textContent(), /PC’s own mouse or keyboard/);
    // The banner sits between the top bar and the trackpad, which keeps working.
    const top = await page.locator('.topbar').boundingBox();
    const box = await banner().boundingBox();
    const pad = await page.locator('#pad').boundingBox();
    assert.ok(box.y >= top.y + top.height - 1 && pad.y >= box.y + box.height - 1, 'banner below the bar, above the pad');
    await waitJournal(receiver, mark, (l) => moveTotal(l).dx > 50, 'the swipe to reach the desktop');
    await screenshot(page, 'blocked-elevated');

    play('secure_desktop');
    await page.waitForFunction(() => document.getElementById('blocked-title').textContent.includes('secure screen'),
      null, { timeout: 3000 });
    assert.match(await page.locator('#blocked-hint').textContent(), /UAC prompt, the lock screen or the sign-in screen/);
    await screenshot(page, 'blocked-secure-desktop');

    play('ok');
    await banner().waitFor({ state: 'hidden', timeout: 3000 });
    await waitFor(() => receiver.logHas('Input reaches the program in front again'), { what: 'the log line' });
  });

  test('goes when the connection does, and is back at once on reconnecting while still blocked', async () => {
    play('elevated Registry Editor');
    await banner().waitFor({ state: 'visible', timeout: 3000 });
    await receiver.kill();
    await banner().waitFor({ state: 'hidden', timeout: 5000 });
    await receiver.launch();
    await waitConnected(page);
    await banner().waitFor({ state: 'visible', timeout: 3000 });
    assert.match(await page.locator('#blocked-title').textContent(), /Registry Editor, which runs as administrator/);
    play('ok');
    await banner().waitFor({ state: 'hidden', timeout: 3000 });
  });
});


describe('blocked input banner with the system helper installed', () => {
  let dir;
  let phone;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'corvane-helper-'));
    writeFileSync(join(dir, 'foreground'), 'elevated Task Manager\n');
    phone = await pairedPhone({
      receiverOptions: { env: { CORVANE_VIRTUAL_FOREGROUND: join(dir, 'foreground'), CORVANE_VIRTUAL_HELPER: '1' } },
    });
  });
  after(async () => {
    await phone?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('says the helper is controlling the administrator window, and the swipe reaches it through the helper', async () => {
    const { page, receiver } = phone;
    const banner = page.locator('#blocked-banner');
    await banner.waitFor({ state: 'visible', timeout: 3000 });
    assert.equal(await banner.getAttribute('data-kind'), 'helper');
    assert.equal(await page.locator('#blocked-title').textContent(),
      'Task Manager runs as administrator: Corvane’s system helper is controlling it');
    const mark = receiver.journal().length;
    const pad = await center(page, '#pad');
    await drag(page, [{ x: pad.x - 60, y: pad.y }], 120, 0, { steps: 10 });
    await waitJournal(receiver, mark, (l) => l.some((r) => r.call === 'helper_input' && r.message.op === 'move'),
      'the swipe to go through the helper');
    await screenshot(page, 'blocked-through-helper');
  });
});
