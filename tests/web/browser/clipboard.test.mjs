// The keyboard panel's clipboard on a phone: "Paste to PC" puts the field's
// text on the PC clipboard before Ctrl+V pastes it, "Get PC clipboard" shows
// the PC's text in a field with Copy and Select all (the page is plain http,
// without the browser's clipboard API), a password manager's secret is
// withheld, and nothing is read from the PC until the button is tapped.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pairedPhone, screenshot, sentOfType, waitSent, waitJournal } from '../lib/browser.mjs';
import { keyRecords, KEYEVENTF } from '../lib/journal.mjs';

const VK = { CTRL: 0xa2, V: 0x56 };

describe('clipboard', () => {
  let phone;
  let page;
  let receiver;
  let files;
  let mark;
  const clipboardFile = () => join(files, 'clipboard.json');
  const otherProgramCopies = (content) => writeFileSync(clipboardFile(), JSON.stringify(content));
  const status = () => page.locator('#clip-status').textContent();

  before(async () => {
    // PC to phone allowed in the PC's settings, as the tray menu saves it.
    files = mkdtempSync(join(tmpdir(), 'corvane-web-clip-'));
    mkdirSync(join(files, 'appdata', 'Corvane'), { recursive: true });
    writeFileSync(join(files, 'appdata', 'Corvane', 'settings.json'), JSON.stringify({ clipboard: { pc_to_phone: true } }));
    phone = await pairedPhone({
      panel: 'keyboard',
      receiverOptions: { env: { LOCALAPPDATA: join(files, 'appdata'), CORVANE_VIRTUAL_CLIPBOARD: clipboardFile() } },
    });
    ({ page, receiver } = phone);
  });
  after(async () => {
    await phone?.close();
    rmSync(files, { recursive: true, force: true });
  });
  beforeEach(() => {
    mark = receiver.journal().length;
    page.sent.length = 0;
  });

  test('the page has no clipboard API and reads nothing from the PC by itself', async () => {
    assert.equal(await page.evaluate(() => window.isSecureContext || !!navigator.clipboard?.readText), false);
    await page.locator('#clip-paste').scrollIntoViewIfNeeded();
    await screenshot(page, 'keyboard-clipboard');
    assert.deepEqual(sentOfType(page, 'clipboard_get'), []);
    assert.equal(receiver.journal().filter((l) => l.call === 'clipboard_read').length, 0);
  });

  test('Paste to PC sets the clipboard, then presses Ctrl+V', async () => {
    await page.locator('#clip-out').fill('Grüße aus dem Telefon');
    await page.locator('#clip-paste').tap();
    const lines = await waitJournal(receiver, mark, (l) => keyRecords(l).length >= 4, 'the paste');
    const set = lines.findIndex((l) => l.call === 'clipboard_set');
    assert.equal(lines[set].text, 'Grüße aus dem Telefon');
    assert.equal(lines[set].sensitive, false);
    const keys = keyRecords(lines.slice(set + 1)).map((r) => [r.wVk, !!(r.flags & KEYEVENTF.KEYUP)]);
    assert.deepEqual(keys, [[VK.CTRL, false], [VK.V, false], [VK.V, true], [VK.CTRL, true]]);
    await page.waitForFunction(() => document.querySelector('#clip-status').textContent === 'Pasted 21 characters on the PC.');
    assert.equal(JSON.parse(readFileSync(clipboardFile(), 'utf8')).text, 'Grüße aus dem Telefon');
  });

  test('a sensitive text that is only copied presses no key, leaves the field and never comes back', async () => {
    await page.locator('#clip-out').fill('hunter2');
    await page.locator('#clip-sensitive').check();
    await page.locator('#clip-copy-only').check();
    await page.locator('#clip-paste').tap();
    await page.waitForFunction(() => document.querySelector('#clip-status').textContent === 'Copied 7 characters to the PC clipboard.');
    assert.deepEqual((await waitSent(page, 'clipboard_set')).map((m) => [m.paste, m.sensitive]), [[false, true]]);
    assert.equal(keyRecords(receiver.since(mark)).length, 0);
    assert.equal(await page.locator('#clip-out').inputValue(), '', 'the secret does not stay on the phone screen');

    await page.locator('#clip-get').tap();
    await page.waitForFunction(() => document.querySelector('#clip-status').textContent.includes('not sent to the phone'));
    assert.equal(await page.locator('#clip-in').isVisible(), false);
    await page.locator('#clip-sensitive').uncheck();
    await page.locator('#clip-copy-only').uncheck();
  });

  test('Get PC clipboard shows the text with Copy and Select all', async () => {
    otherProgramCopies({ text: 'line one\nline two ✓' });
    await page.locator('#clip-get').tap();
    await page.locator('#clip-in').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#clip-in').inputValue(), 'line one\nline two ✓');
    assert.equal(await status(), 'The PC clipboard is below.');
    await screenshot(page, 'keyboard-clipboard-received');

    // Copy: the copy command runs on the whole text, from the tap itself.
    await page.evaluate(() => {
      window.copied = null;
      document.addEventListener('copy', () => {
        const el = document.activeElement;
        window.copied = el.value.slice(el.selectionStart, el.selectionEnd);
      }, { once: true });
    });
    await page.locator('#clip-copy').tap();
    assert.equal(await page.evaluate(() => window.copied), 'line one\nline two ✓');
    assert.equal(await status(), 'Copied to the phone clipboard.');

    await page.locator('#clip-out').focus();
    await page.locator('#clip-select').tap();
    assert.deepEqual(await page.locator('#clip-in').evaluate((el) => [el === document.activeElement, el.selectionStart, el.selectionEnd]),
      [true, 0, 'line one\nline two ✓'.length]);
  });

  test("a password manager's copy is withheld and the last text is no longer shown", async () => {
    otherProgramCopies({ text: 's3cr3t', password_manager: true });
    await page.locator('#clip-get').tap();
    await page.waitForFunction(() => document.querySelector('#clip-status').textContent.includes('password'));
    assert.equal(await page.locator('#clip-in').isVisible(), false);
    assert.equal(await page.locator('#clip-in').inputValue(), '');
    await screenshot(page, 'keyboard-clipboard-withheld');
  });

  test('text over 256 KiB is refused on the phone, before it is sent', async () => {
    await page.locator('#clip-out').fill('é'.repeat(128 * 1024 + 1));
    await page.locator('#clip-paste').tap();
    assert.match(await status(), /over 256 KiB/);
    assert.deepEqual(sentOfType(page, 'clipboard_set'), []);
    await page.locator('#clip-out').fill('');
  });
});
