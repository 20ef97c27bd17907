// The media and browser panels, built from GET /api/macros; a button sends
// its macro and the PC receives the macro's keys.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { pairedPhone, openPanel, screenshot, waitSent, waitJournal } from '../lib/browser.mjs';
import { keyStrokes } from '../lib/journal.mjs';
import { PENDING } from '../lib/pending.mjs';

const VK = { PLAY_PAUSE: 0xb3, VOLUME_UP: 0xaf, CTRL: 0xa2, T: 0x54, ALT: 0xa4, LEFT: 0x25 };

describe('media and browser macros', { skip: PENDING.macros }, () => {
  let receiver;
  let phone;
  let page;
  let mark;
  let groups;

  before(async () => {
    phone = await pairedPhone();
    ({ receiver, page } = phone);
    groups = (await receiver.api('GET', '/api/macros')).json;
  });
  after(() => phone?.close());
  beforeEach(() => {
    mark = receiver.journal().length;
    page.sent.length = 0;
  });

  test('each panel has one labelled button with an icon per macro the receiver lists', async () => {
    for (const group of ['media', 'browser']) {
      await openPanel(page, group);
      await screenshot(page, group);
      const buttons = page.locator(`#panel-${group} .macro-button`);
      const ids = await buttons.evaluateAll((els) => els.map((el) => el.dataset.macro));
      assert.deepEqual([...ids].sort(), [...groups[group]].sort(), group);
      for (const label of await buttons.evaluateAll((els) => els.map((el) => [el.getAttribute('aria-label'), el.textContent.trim(), el.querySelectorAll('svg').length]))) {
        assert.ok(label[0] && label[1] && !label[1].includes('_'), `readable label: ${label}`);
        assert.equal(label[2], 1, `one icon: ${label}`);
      }
    }
  });

  test('Play / Pause taps the media key; Volume up likewise', async () => {
    await openPanel(page, 'media');
    await page.locator('[data-macro="media_play_pause"]').tap();
    await page.locator('[data-macro="media_vol_up"]').tap();
    const lines = await waitJournal(receiver, mark, (l) => keyStrokes(l).length >= 4, 'the media keys');
    assert.deepEqual(keyStrokes(lines), [`down:${VK.PLAY_PAUSE}`, `up:${VK.PLAY_PAUSE}`, `down:${VK.VOLUME_UP}`, `up:${VK.VOLUME_UP}`]);
    assert.deepEqual((await waitSent(page, 'macro', 2)).map((m) => m.id), ['media_play_pause', 'media_vol_up']);
  });

  test('New tab presses Ctrl+T and Back presses Alt+Left', async () => {
    await openPanel(page, 'browser');
    await page.locator('[data-macro="browser_new_tab"]').tap();
    await page.locator('[data-macro="browser_back"]').tap();
    const lines = await waitJournal(receiver, mark, (l) => keyStrokes(l).length >= 8, 'the shortcuts');
    assert.deepEqual(keyStrokes(lines), [
      `down:${VK.CTRL}`, `down:${VK.T}`, `up:${VK.T}`, `up:${VK.CTRL}`,
      `down:${VK.ALT}`, `down:${VK.LEFT}`, `up:${VK.LEFT}`, `up:${VK.ALT}`,
    ]);
  });
});
