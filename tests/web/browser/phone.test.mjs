// The phone as a device: the screen kept on without a secure context (and
// the setting that turns it off), touch targets, label sizes and contrast on
// every panel at three screen sizes, every panel reachable from the tab bar
// without a hidden scroll, and the scroll strip's neutral grip.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Receiver, waitFor } from '../lib/receiver.mjs';
import { launchBrowser, newPhone, pairByKeypad, openPanel, screenshot, PHONE } from '../lib/browser.mjs';

const PHONE_VIEWPORT = PHONE.viewport;

const PANELS = ['trackpad', 'keyboard', 'media', 'screen', 'browser', 'monitors', 'apps', 'files'];
const SIZES = [
  { name: '320x568', viewport: { width: 320, height: 568 } },
  { name: '390x844', viewport: { width: 390, height: 844 } },
  { name: 'landscape-844x390', viewport: { width: 844, height: 390 } },
];

// Every visible control and every visible piece of text under `root` that
// is too small or too faint: targets under 44 x 44 CSS pixels, text under
// 14 pixels, text with a contrast under 4.5:1 against what is behind it.
function tooSmall(root) {
  const out = [];
  const visible = (el) => {
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && Number(style.opacity) > 0.05
      && style.pointerEvents !== 'none' && !el.closest('[hidden]');
  };
  const name = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.className && typeof el.className === 'string' ? `.${el.className.split(' ')[0]}` : ''}`;
  // The part of a box that its scrolling ancestors leave in sight.
  const shown = (el, box) => {
    let { left, top, right, bottom } = box;
    for (let e = el.parentElement; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const clip = e.getBoundingClientRect();
      left = Math.max(left, clip.left); top = Math.max(top, clip.top);
      right = Math.min(right, clip.right); bottom = Math.min(bottom, clip.bottom);
    }
    return { left, top, right, bottom };
  };
  const controls = [];
  for (const el of document.querySelector(root).querySelectorAll('button, input, select, textarea, summary, a[href]')) {
    if (!visible(el)) continue;
    const box = el.getBoundingClientRect();
    // A checkbox or radio inside a label row counts as the row.
    const target = (el.type === 'checkbox' || el.type === 'radio') && el.closest('label') ? el.closest('label').getBoundingClientRect() : box;
    if (target.width < 44 - 0.5 || target.height < 44 - 0.5) out.push(`${name(el)} is ${Math.round(target.width)}x${Math.round(target.height)}`);
    if (box.right > innerWidth + 0.5 || box.left < -0.5) out.push(`${name(el)} runs off the screen's edge`);
    controls.push({ el, box: shown(el, box) });
  }
  // Controls drawn over one another (a badge over its own tile, a sibling,
  // is by design).
  for (let i = 0; i < controls.length; i++) {
    for (let j = i + 1; j < controls.length; j++) {
      const [a, b] = [controls[i], controls[j]];
      if (a.el.contains(b.el) || b.el.contains(a.el) || a.el.parentElement === b.el.parentElement) continue;
      const w = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const hgt = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (w > 2 && hgt > 2) out.push(`${name(a.el)} and ${name(b.el)} overlap`);
    }
  }
  const rgba = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const luminance = ({ r, g, b }) => {
    const f = (c) => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  // The colour behind an element: the nearest opaque enough background; a
  // gradient counts by its first colour stop.
  const backdrop = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      const c = rgba(style.backgroundColor);
      if (c && c.a >= 0.5) return c;
      const g = rgba(style.backgroundImage);
      if (g && g.a >= 0.5) return g;
    }
    return rgba(getComputedStyle(document.body).backgroundColor);
  };
  const walker = document.createTreeWalker(document.querySelector(root), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.textContent.trim() || !el || !visible(el)) continue;
    const label = `"${node.textContent.trim().slice(0, 20)}" in ${name(el)}`;
    const size = parseFloat(getComputedStyle(el).fontSize);
    if (size < 14 - 0.01) out.push(`${label} at ${size}px`);
    const fg = rgba(getComputedStyle(el).color);
    const bg = backdrop(el);
    if (fg && bg) {
      const [hi, lo] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
      const ratio = (hi + 0.05) / (lo + 0.05);
      if (ratio < 4.5) out.push(`${label} has contrast ${ratio.toFixed(2)}:1`);
    }
  }
  return out;
}

// Tabs in the bar whose label does not fit, and panels that no tab in the
// bar or in the "More" menu leads to; the bar must not scroll.
function tabBarProblems() {
  const out = [];
  const bar = document.getElementById('tabs');
  if (bar.scrollWidth > bar.clientWidth + 1) out.push(`the bar scrolls (${bar.scrollWidth} > ${bar.clientWidth})`);
  for (const tab of bar.querySelectorAll('.tab')) {
    if (tab.hidden) continue;
    const label = tab.querySelector('span');
    if (label.scrollWidth > label.clientWidth + 1) out.push(`"${label.textContent}" is clipped`);
    const box = tab.getBoundingClientRect();
    if (box.right > innerWidth + 0.5 || box.left < -0.5) out.push(`"${label.textContent}" is off screen`);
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

  for (const size of SIZES) {
    test(`every panel at ${size.name}: reachable from the tab bar, targets of 44 x 44 px, labels of 14 px at 4.5:1`, async () => {
      await page.setViewportSize(size.viewport);
      await page.waitForTimeout(100);
      const problems = [];
      for (const p of await page.evaluate(tabBarProblems)) problems.push(`tab bar: ${p}`);
      for (const id of PANELS) {
        await openPanel(page, id);
        await page.waitForTimeout(150);
        for (const p of await page.evaluate(tooSmall, '#control')) problems.push(`${id}: ${p}`);
        await screenshot(page, `panel-${id}-${size.name}`);
      }
      // The menu of the tabs that do not fit, open.
      if (await page.locator('#tab-more').isVisible()) {
        await page.locator('#tab-more').tap();
        for (const p of await page.evaluate(tooSmall, '#more-menu')) problems.push(`more menu: ${p}`);
        await screenshot(page, `tab-more-${size.name}`);
        await page.locator('#tab-more').tap();
      }
      await page.locator('#open-settings').tap();
      for (const p of await page.evaluate(tooSmall, '#settings-sheet')) problems.push(`settings: ${p}`);
      await screenshot(page, `settings-${size.name}`);
      await page.locator('#close-settings').tap();
      await page.setViewportSize(PHONE_VIEWPORT);
      assert.deepEqual(problems, []);
    });
  }

  test('the bar holds what fits and "More" the rest: all eight in landscape, none hidden at 320 px', async () => {
    const layout = async (viewport) => {
      await page.setViewportSize(viewport);
      await page.waitForTimeout(100);
      return page.evaluate(() => ({
        bar: [...document.querySelectorAll('#tabs .tab:not(.tab-more)')].map((t) => t.id.slice(4)),
        more: document.getElementById('tab-more').hidden ? null : [...document.querySelectorAll('#more-menu .tab')].map((t) => t.id.slice(4)),
      }));
    };
    for (const { viewport } of SIZES) {
      const { bar, more } = await layout(viewport);
      assert.deepEqual([...bar, ...(more ?? [])], PANELS, `${viewport.width} px: every panel once, in order`);
      assert.ok(bar.length >= 3, `${viewport.width} px: ${bar.length} tabs in the bar`);
    }
    assert.equal((await layout({ width: 844, height: 390 })).more, null, 'landscape needs no "More"');
    // A panel from the menu marks "More" as the way to it.
    await layout({ width: 320, height: 568 });
    await openPanel(page, 'files');
    assert.equal(await page.locator('#more-menu').isHidden(), true, 'choosing closes the menu');
    assert.match(await page.locator('#tab-more').getAttribute('class'), /holds-current/);
    await openPanel(page, 'trackpad');
    await page.setViewportSize(PHONE_VIEWPORT);
  });

  test('the scroll strip shows a neutral grip, not arrows that natural scrolling contradicts', async () => {
    await openPanel(page, 'trackpad');
    const text = await page.locator('#scroll-strip').textContent();
    assert.doesNotMatch(text, /[▲▼↑↓]/);
    assert.equal(await page.locator('#scroll-strip .grip').count(), 1);
  });
});
