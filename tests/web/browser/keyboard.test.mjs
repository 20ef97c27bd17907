// The keyboard panel as a phone's soft keyboard drives it: text read from
// input events (insertText, compositions, corrections), keyCode 229
// keydowns, Backspace and Enter, special keys and sticky modifiers.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { pairedPhone, screenshot, sentOfType, waitSent, waitJournal } from '../lib/browser.mjs';
import { typedText, keyRecords, keyStrokes, KEYEVENTF } from '../lib/journal.mjs';

const VK = { BACK: 8, TAB: 9, ENTER: 13, ESC: 0x1b, CTRL: 0xa2, SHIFT: 0xa0, C: 0x43, F5: 0x74, LEFT: 0x25 };

describe('keyboard', () => {
  let receiver;
  let phone;
  let page;
  let mark;

  // What a soft keyboard does: a keydown that names no key.
  const unidentifiedKeyDown = async () => {
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Unidentified', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Unidentified', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
  };
  const insertText = (text) => page.cdp.send('Input.insertText', { text });
  const compose = (text) => page.cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
  const pressKey = async (key, code) => {
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key, code: key, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code });
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code: key, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code });
  };
  const pcText = (l) => typedText(l);

  before(async () => {
    phone = await pairedPhone({ panel: 'keyboard' });
    ({ receiver, page } = phone);
    await screenshot(page, 'keyboard');
    await page.locator('#type-field').tap();
  });
  after(() => phone?.close());
  beforeEach(async () => {
    await page.locator('#type-field').evaluate((el) => el.focus());
    mark = receiver.journal().length;
    page.sent.length = 0;
  });

  test('"héllo" typed on the phone arrives as Unicode input, and so does an emoji', async () => {
    await unidentifiedKeyDown();
    await insertText('héllo');
    let lines = await waitJournal(receiver, mark, (l) => pcText(l) === 'héllo', 'héllo on the PC');
    const keys = keyRecords(lines);
    assert.ok(keys.every((r) => r.flags & KEYEVENTF.UNICODE), 'typed as Unicode characters');
    assert.deepEqual(keys.filter((r) => !(r.flags & KEYEVENTF.KEYUP)).map((r) => r.wScan), [...'héllo'].map((c) => c.charCodeAt(0)));
    assert.deepEqual((await waitSent(page, 'type')).map((m) => m.text), ['héllo']);

    mark = receiver.journal().length;
    await insertText(' 👍');
    lines = await waitJournal(receiver, mark, (l) => pcText(l) === ' 👍', 'the emoji');
    assert.deepEqual(keyRecords(lines).filter((r) => !(r.flags & KEYEVENTF.KEYUP)).map((r) => r.wScan), [0x20, 0xd83d, 0xdc4d]);
  });

  test('a word composed and then corrected by the keyboard ends up corrected on the PC', async () => {
    for (const partial of ['t', 'te', 'teh']) {
      await unidentifiedKeyDown();
      await compose(partial);
    }
    await insertText('the');
    await unidentifiedKeyDown();
    await insertText(' ');
    await waitJournal(receiver, mark, (l) => pcText(l) === 'the ', '"the " on the PC');
    // The keyCode 229 keydowns themselves sent no key.
    assert.equal(sentOfType(page, 'keypress').filter((m) => m.key !== 'backspace').length, 0);
  });

  test('Backspace deletes what was typed and, on an empty field, still reaches the PC; Enter is a key', async () => {
    // Emptying the field erases its text on the PC too; that is not what
    // this test looks at.
    await page.locator('#type-field').evaluate((el) => { el.value = ''; el.dispatchEvent(new Event('input')); });
    await sleep(300);
    mark = receiver.journal().length;
    page.sent.length = 0;
    await insertText('abc');
    await pressKey('Backspace', VK.BACK);
    await waitJournal(receiver, mark, (l) => pcText(l) === 'ab', '"ab" on the PC');
    await pressKey('Backspace', VK.BACK);
    await pressKey('Backspace', VK.BACK);
    await pressKey('Backspace', VK.BACK);
    await pressKey('Enter', VK.ENTER);
    const lines = await waitJournal(receiver, mark, (l) => keyStrokes(l).includes(`down:${VK.ENTER}`), 'Enter');
    assert.equal(keyStrokes(lines).filter((k) => k === `down:${VK.BACK}`).length, 4, 'one Backspace for each press, the empty field included');
    assert.equal(await page.locator('#type-field').inputValue(), '');
    const keys = (await waitSent(page, 'keypress', 5)).map((m) => m.key);
    assert.deepEqual(keys, ['backspace', 'backspace', 'backspace', 'backspace', 'enter']);
  });

  test('a line break from the keyboard becomes Enter, not a typed character', async () => {
    await insertText('hi\nthere');
    const lines = await waitJournal(receiver, mark, (l) => pcText(l) === 'hi\nthere', 'two lines');
    assert.ok(keyStrokes(lines).includes(`down:${VK.ENTER}`));
  });

  test('special keys and function keys are sent by name', async () => {
    await page.locator('.key.special[data-key="esc"]').tap();
    await page.locator('.key.special[data-key="left"]').tap();
    await page.locator('.key.special[data-key="f5"]').tap();
    const lines = await waitJournal(receiver, mark, (l) => keyStrokes(l).length >= 6, 'three keys');
    assert.deepEqual(keyStrokes(lines), [`down:${VK.ESC}`, `up:${VK.ESC}`, `down:${VK.LEFT}`, `up:${VK.LEFT}`, `down:${VK.F5}`, `up:${VK.F5}`]);
  });

  test('sticky Ctrl turns the next typed letter into a shortcut, then lets go', async () => {
    await page.locator('#mod-ctrl').tap();
    assert.equal(await page.locator('#mod-ctrl').getAttribute('aria-pressed'), 'true');
    await screenshot(page, 'keyboard-ctrl');
    await page.locator('#type-field').evaluate((el) => el.focus());
    await insertText('c');
    const lines = await waitJournal(receiver, mark, (l) => keyStrokes(l).length >= 4, 'Ctrl+C');
    assert.deepEqual(keyStrokes(lines), [`down:${VK.CTRL}`, `down:${VK.C}`, `up:${VK.C}`, `up:${VK.CTRL}`]);
    assert.equal(pcText(lines), '', 'no "c" was typed');
    assert.deepEqual((await waitSent(page, 'keycombo')).map((m) => m.keys), [['ctrl', 'c']]);
    assert.equal(await page.locator('#mod-ctrl').getAttribute('aria-pressed'), 'false');
  });

  test('Ctrl and Shift with the Tab key make one combination', async () => {
    await page.locator('#mod-ctrl').tap();
    await sleep(450);
    await page.locator('#mod-shift').tap();
    await page.locator('.key.special[data-key="tab"]').tap();
    const lines = await waitJournal(receiver, mark, (l) => keyStrokes(l).length >= 6, 'Ctrl+Shift+Tab');
    assert.deepEqual(keyStrokes(lines), [`down:${VK.CTRL}`, `down:${VK.SHIFT}`, `down:${VK.TAB}`, `up:${VK.TAB}`, `up:${VK.SHIFT}`, `up:${VK.CTRL}`]);
    assert.equal(await page.locator('#mod-shift').getAttribute('aria-pressed'), 'false');
  });
});
