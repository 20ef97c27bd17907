// The phone as a device: the screen kept on without a secure context (and
// the setting that turns it off), touch targets and label sizes on every
// panel, and the scroll strip's neutral grip.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Receiver, waitFor } from '../lib/receiver.mjs';
import { launchBrowser, newPhone, pairByKeypad, openPanel, screenshot } from '../lib/browser.mjs';

const PANELS = ['trackpad', 'keyboard', 'media', 'browser', 'screen', 'monitors', 'apps', 'files'];

// Every visible control and every visible piece of text under `root` that
// is too small: targets under 44 x 44 CSS pixels, text under 12 pixels.
function tooSmall(root) {
  const out = [];
  const visible = (el) => {
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && Number(style.opacity) > 0.05
      && style.pointerEvents !== 'none' && !el.closest('[hidden]');
  };
  const name = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.className && typeof el.className === 'string' ? `.${el.className.split(' ')[0]}` : ''}`;
  for (const el of document.querySelector(root).querySelectorAll('button, input, select, textarea, summary, a[href]')) {
    if (!visible(el)) continue;
    const box = el.getBoundingClientRect();
    // A checkbox or radio inside a label row counts as the row.
    const target = (el.type === 'checkbox' || el.type === 'radio') && el.closest('label') ? el.closest('label').getBoundingClientRect() : box;
    if (target.width < 44 - 0.5 || target.height < 44 - 0.5) out.push(`${name(el)} is ${Math.round(target.width)}x${Math.round(target.height)}`);
  }
  const walker = document.createTreeWalker(document.querySelector(root), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.textContent.trim() || !el || !visible(el)) continue;
    const size = parseFloat(getComputedStyle(el).fontSize);
    if (size < 12 - 0.01) out.push(`"${node.textContent.trim().slice(0, 20)}" in ${name(el)} at ${size}px`);
  }
  return out;
}

describe('the phone', () => {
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

  test('over plain http the screen is kept on by a playing video while connected, unless switched off', async () => {
    assert.equal(await page.evaluate(() => window.isSecureContext), false, 'the LAN address is not a secure context');
    const playing = () => page.evaluate(() => {
      const v = document.getElementById('keep-awake');
      return Boolean(v && !v.paused && v.muted && v.loop && v.playsInline);
    });
    await waitFor(playing, { what: 'the keep-awake video to play' });
    await page.locator('#open-settings').tap();
    await page.locator('label:has(#setting-keep-awake)').tap();
    await waitFor(async () => !(await playing()), { what: 'the video to stop' });
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('corvane.settings'))).keepAwake, false);
    await page.locator('label:has(#setting-keep-awake)').tap();
    await waitFor(playing, { what: 'the video to play again' });
    await page.locator('#close-settings').tap();
  });

  test('every panel: touch targets of at least 44 x 44 px and labels of at least 12 px', async () => {
    const problems = [];
    for (const id of PANELS) {
      await openPanel(page, id);
      await page.waitForTimeout(150);
      for (const p of await page.evaluate(tooSmall, '#control')) problems.push(`${id}: ${p}`);
      await screenshot(page, `panel-${id}`);
    }
    await page.locator('#open-settings').tap();
    for (const p of await page.evaluate(tooSmall, '#settings-sheet')) problems.push(`settings: ${p}`);
    await screenshot(page, 'settings');
    await page.locator('#close-settings').tap();
    assert.deepEqual(problems, []);
  });

  test('the scroll strip shows a neutral grip, not arrows that natural scrolling contradicts', async () => {
    await openPanel(page, 'trackpad');
    const text = await page.locator('#scroll-strip').textContent();
    assert.doesNotMatch(text, /[▲▼↑↓]/);
    assert.equal(await page.locator('#scroll-strip .grip').count(), 1);
  });
});
