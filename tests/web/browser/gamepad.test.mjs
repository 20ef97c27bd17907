// Game keys: the switch in the keyboard panel and its game pad, held with
// real touches (several fingers at once), against the receiver's journal of
// the key records it injected: physical keys carry their scan codes, text
// stays characters, and nothing stays held when fingers lift, the page
// hides or the connection drops.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { pairedPhone, screenshot, sentOfType, waitSent, waitJournal, waitConnected } from '../lib/browser.mjs';
import { keyRecords, KEYEVENTF } from '../lib/journal.mjs';
import { center, touch } from '../lib/touch.mjs';

const SCANCODE = 0x8;
const EXTENDED = 0x1;

// Key records as 'down W 11' / 'up Up E0 48' (the scan code when sent as a
// physical key), '+x' for a character.
const NAMES = { 0x57: 'W', 0x41: 'A', 0x53: 'S', 0x44: 'D', 0x26: 'Up', 0x25: 'Left', 0x28: 'Down', 0x27: 'Right', 0x20: 'Space', 0x1b: 'Esc' };
function strokes(lines) {
  return keyRecords(lines).map((r) => {
    const dir = r.flags & KEYEVENTF.KEYUP ? 'up' : 'down';
    if (r.flags & KEYEVENTF.UNICODE) return `${dir} +${String.fromCharCode(r.wScan)}`;
    const name = NAMES[r.wVk] ?? `vk${r.wVk}`;
    if (!(r.flags & SCANCODE)) return `${dir} ${name}`;
    const scan = r.wScan.toString(16).padStart(2, '0');
    return `${dir} ${name} ${r.flags & EXTENDED ? 'E0 ' : ''}${scan}`;
  });
}

describe('game keys', () => {
  let phone;
  let receiver;
  let page;
  let mark;

  const pad = (key) => `#game-pad [data-key="${key}"]`;
  const pressed = (key) => page.locator(pad(key)).getAttribute('aria-pressed');
  const journalShows = (wanted, what) =>
    waitJournal(receiver, mark, (l) => JSON.stringify(strokes(l)) === JSON.stringify(wanted), what)
      .catch(() => assert.deepEqual(strokes(receiver.since(mark)), wanted, what));

  before(async () => {
    phone = await pairedPhone({ panel: 'keyboard' });
    ({ receiver, page } = phone);
  });
  after(() => phone?.close());
  beforeEach(() => {
    mark = receiver.journal().length;
    page.sent.length = 0;
  });

  test('the switch is off at first and shows the game pad when turned on', async () => {
    assert.equal(await page.locator('#game-keys').isChecked(), false);
    assert.equal(await page.locator('#game-pad').isVisible(), false);
    await page.locator('#game-keys').tap();
    await page.locator('#game-pad').waitFor({ state: 'visible' });
    for (const key of ['w', 'a', 's', 'd', 'up', 'left', 'down', 'right', 'space']) {
      assert.ok(await page.locator(pad(key)).isVisible(), `${key} on the pad`);
    }
    await screenshot(page, 'keyboard-game-keys');
  });

  test('with game keys on, the panel keys go as physical keys and text stays characters', async () => {
    await page.locator('.key.special[data-key="esc"]').tap();
    await page.locator('#type-field').evaluate((el) => el.focus());
    await page.cdp.send('Input.insertText', { text: 'wé' });
    await journalShows(['down Esc 01', 'up Esc 01', 'down +w', 'up +w', 'down +é', 'up +é'], 'Esc and the text');
    assert.deepEqual((await waitSent(page, 'type')).map((m) => m.scan), [undefined], 'text without scan');
    assert.deepEqual((await waitSent(page, 'keypress')).map((m) => [m.key, m.scan]), [['esc', true]]);
  });

  test('two fingers hold two keys at once; each comes up when its own finger lifts', async () => {
    const w = await center(page, pad('w'));
    const up = await center(page, pad('up'));
    await touch(page, 'touchStart', [{ ...w, id: 1 }]);
    await journalShows(['down W 11'], 'W down');
    await touch(page, 'touchStart', [{ ...w, id: 1 }, { ...up, id: 2 }]);
    await journalShows(['down W 11', 'down Up E0 48'], 'Up down while W is held');
    // Held is held: nothing more goes out while the fingers stay.
    await sleep(400);
    assert.deepEqual(strokes(receiver.since(mark)), ['down W 11', 'down Up E0 48']);
    assert.equal(await pressed('w'), 'true');
    assert.equal(await pressed('up'), 'true');
    await screenshot(page, 'keyboard-game-pad-held');

    // A touchEnd names the fingers that lift.
    await touch(page, 'touchEnd', [{ ...w, id: 1 }]);
    await journalShows(['down W 11', 'down Up E0 48', 'up W 11'], 'W up, Up still held');
    assert.equal(await pressed('w'), 'false');
    assert.equal(await pressed('up'), 'true');
    await touch(page, 'touchEnd', []);
    await journalShows(['down W 11', 'down Up E0 48', 'up W 11', 'up Up E0 48'], 'Up up');
    assert.deepEqual(sentOfType(page, 'keydown').map((m) => [m.key, m.scan]), [['w', true], ['up', true]]);
  });

  test('a finger that slides off its key still lets it go when it lifts', async () => {
    const d = await center(page, pad('d'));
    await touch(page, 'touchStart', [d]);
    await journalShows(['down D 20'], 'D down');
    await touch(page, 'touchMove', [{ x: d.x, y: d.y - 200 }]);
    await touch(page, 'touchEnd', []);
    await journalShows(['down D 20', 'up D 20'], 'D up');
  });

  test('a key held when the page hides comes up before the page lets go of its session', async () => {
    const space = await center(page, pad('space'));
    await touch(page, 'touchStart', [space]);
    await journalShows(['down Space 39'], 'Space down');
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await journalShows(['down Space 39', 'up Space 39'], 'Space up when hidden');
    assert.equal(await pressed('space'), 'false');
    await touch(page, 'touchEnd', []);
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await waitConnected(page);
    await sleep(200);
    assert.deepEqual(strokes(receiver.since(mark)), ['down Space 39', 'up Space 39'], 'nothing more after the finger lifted');
  });

  test('when the connection drops the pad lets go, and the next touch works on the new session', async () => {
    const a = await center(page, pad('a'));
    await touch(page, 'touchStart', [a]);
    await journalShows(['down A 1e'], 'A down');
    await receiver.kill();
    await page.waitForFunction(() => document.body.dataset.connection !== 'open');
    assert.equal(await pressed('a'), 'false');
    await receiver.launch();
    await waitConnected(page);
    page.sent.length = 0;
    await touch(page, 'touchEnd', []);
    await sleep(200);
    assert.deepEqual(sentOfType(page, 'keyup'), [], 'no release for a key the new session never saw');
    mark = receiver.journal().length;
    await touch(page, 'touchStart', [a]);
    await touch(page, 'touchEnd', []);
    await journalShows(['down A 1e', 'up A 1e'], 'A again');
  });

  test('switching game keys off lets go of a held key and hides the pad', async () => {
    const s = await center(page, pad('s'));
    await touch(page, 'touchStart', [{ ...s, id: 5 }]);
    await journalShows(['down S 1f'], 'S down');
    await page.locator('#game-keys').evaluate((el) => el.click());
    await journalShows(['down S 1f', 'up S 1f'], 'S up');
    await page.locator('#game-pad').waitFor({ state: 'hidden' });
    await touch(page, 'touchEnd', []);
    await page.locator('.key.special[data-key="esc"]').tap();
    await journalShows(['down S 1f', 'up S 1f', 'down Esc', 'up Esc'], 'Esc by virtual key again');
  });
});
