// The files panel: destinations from the receiver, an upload stored in the
// chosen folder with its progress and stored name, and failures in words.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, openSync, ftruncateSync, readFileSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { pairedPhone, screenshot } from '../lib/browser.mjs';
import { PENDING } from '../lib/pending.mjs';

describe('files', { skip: PENDING.files }, () => {
  let receiver;
  let phone;
  let page;

  const item = (i = 0) => page.locator('.upload-item').nth(i);
  const waitDone = (i = 0) => page.locator(`.upload-item:nth-child(${i + 1})[data-state="done"], .upload-item:nth-child(${i + 1})[data-state="error"]`).waitFor();

  before(async () => {
    phone = await pairedPhone({ panel: 'files' });
    ({ receiver, page } = phone);
    await page.locator('.dest-choice').nth(2).waitFor();
  });
  after(() => phone?.close());

  test('the destinations are the receiver\'s folders, Downloads chosen first', async () => {
    const labels = await page.locator('.dest-label').allTextContents();
    assert.deepEqual(labels, ['Downloads', 'Desktop', 'Documents']);
    assert.equal(await page.locator('.dest-path').first().textContent(), join(receiver.home, 'Downloads', 'Corvane'));
    assert.equal(await page.locator('input[name="dest"]:checked').getAttribute('value'), 'downloads');
  });

  test('a picked file is uploaded with progress and stored under its name', async () => {
    const source = join(receiver.root, 'holiday photo.jpg');
    const bytes = randomBytes(3 * 1024 * 1024);
    writeFileSync(source, bytes);
    await page.locator('#file-picker').setInputFiles(source);
    await waitDone();
    assert.equal(await item().getAttribute('data-state'), 'done', await item().textContent());
    assert.equal(await item().getAttribute('data-max-progress'), '100', 'progress was reported up to the end');
    assert.equal(await item().locator('progress').evaluate((el) => el.value), 100);
    assert.match(await item().locator('.upload-result').textContent(), /Saved as “holiday photo\.jpg” \(3\.0 MB\) in Downloads/);
    const stored = join(receiver.home, 'Downloads', 'Corvane', 'holiday photo.jpg');
    assert.ok(readFileSync(stored).equals(bytes), 'the PC has the same bytes');
    await screenshot(page, 'files');
  });

  test('the chosen folder is used, and a second file of the same name is numbered', async () => {
    const source = join(receiver.root, 'notes.txt');
    writeFileSync(source, 'first');
    await page.locator('.dest-choice', { hasText: 'Desktop' }).tap();
    await page.locator('#file-picker').setInputFiles(source);
    await waitDone();
    writeFileSync(source, 'second');
    await page.locator('#file-picker').setInputFiles(source);
    await page.locator('.upload-item').nth(0).locator('.upload-result', { hasText: 'notes (1).txt' }).waitFor();
    const folder = join(receiver.home, 'Desktop', 'Corvane');
    assert.deepEqual(readdirSync(folder).sort(), ['notes (1).txt', 'notes.txt']);
    assert.equal(readFileSync(join(folder, 'notes (1).txt'), 'utf8'), 'second');
    assert.match(await item().locator('.upload-result').textContent(), /in Desktop/);
  });

  test('a file over 100 MB is refused in words without being sent', async () => {
    const big = join(receiver.root, 'huge.bin');
    const fd = openSync(big, 'w');
    ftruncateSync(fd, 104857601);
    closeSync(fd);
    await page.locator('#file-picker').setInputFiles(big);
    await page.locator('.upload-item[data-state="error"]', { hasText: 'huge.bin' }).waitFor();
    assert.match(await item().locator('.upload-result').textContent(), /larger than the 100 MB limit/);
    for (const folder of ['Downloads', 'Desktop', 'Documents']) {
      assert.ok(!existsSync(join(receiver.home, folder, 'Corvane', 'huge.bin')));
    }
  });

  test('the receiver\'s refusals are shown in words', async () => {
    const source = join(receiver.root, 'refused.txt');
    writeFileSync(source, 'x');
    const refusals = [
      [413, 'file_too_large', /larger than the 100 MB limit/],
      [500, 'upload_failed', /could not store “refused\.txt”/],
    ];
    for (const [status, detail, words] of refusals) {
      await page.route('**/api/upload?**', (route) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify({ detail }) }));
      await page.locator('#file-picker').setInputFiles(source);
      await page.locator('.upload-item:first-child[data-state="error"]').waitFor();
      assert.match(await item().locator('.upload-result').textContent(), words);
      await page.unroute('**/api/upload?**');
    }
  });
});
