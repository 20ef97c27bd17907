// Debian's chromium, headless, driven by playwright-core, with phone-sized
// pages that have touch; and the steps most tests share.
import { chromium } from 'playwright-core';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Receiver, waitFor, PC_HOST } from './receiver.mjs';

export const PHONE = {
  viewport: { width: 390, height: 844 },
  deviceScaleFactor: 2,
  isMobile: true,
  hasTouch: true,
  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Mobile Safari/537.36',
};

export async function launchBrowser() {
  const executablePath = process.env.CORVANE_CHROMIUM || '/usr/bin/chromium';
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      `--host-resolver-rules=MAP ${PC_HOST} 127.0.0.1`,
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    ],
  });
}

export async function newPhone(browser, options = {}) {
  const context = await browser.newContext({ ...PHONE, ...options });
  const page = await context.newPage();
  // Uncaught script errors of the app; each suite checks there were none.
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(String(error)));
  // Every control message the page sends, parsed, in order.
  page.sent = [];
  page.on('websocket', (ws) => {
    ws.on('framesent', (frame) => {
      if (typeof frame.payload === 'string') {
        try { page.sent.push(JSON.parse(frame.payload)); } catch { /* not JSON */ }
      }
    });
  });
  page.cdp = await context.newCDPSession(page);
  return page;
}

export function sentOfType(page, t) {
  return page.sent.filter((m) => m.t === t);
}

// The browser reports sent frames a little after they left, so a test that
// has seen their effect may still have to wait for the report.
export async function waitSent(page, t, count = 1, timeout = 3000) {
  return waitFor(() => {
    const found = sentOfType(page, t);
    return found.length >= count ? found : null;
  }, { timeout, what: `${count} ${t} message(s)` });
}

// Pairs through the keypad the way a person does and waits for the session.
export async function pairByKeypad(page, receiver, { connected = true } = {}) {
  await page.goto(`${receiver.pageUrl}/`);
  await page.locator('#pairing').waitFor({ state: 'visible' });
  const code = await receiver.pairingCode();
  for (const digit of code) await page.locator(`#keypad [data-key="${digit}"]`).tap();
  if (connected) await waitConnected(page);
  else await page.locator('#control').waitFor({ state: 'visible' });
  return code;
}

export async function waitConnected(page) {
  await page.locator('#control').waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.body.dataset.connection === 'open', null, { timeout: 10000 });
}

export async function token(page) {
  return page.evaluate(() => localStorage.getItem('corvane.token'));
}

// Taps the panel's tab, through "More" when the tab is in its menu.
export async function openPanel(page, id) {
  const tab = page.locator(`#tab-${id}`);
  if (!(await tab.isVisible())) await page.locator('#tab-more').tap();
  await tab.tap();
  await page.locator(`#panel-${id}`).waitFor({ state: 'visible' });
}

export async function screenshot(page, name) {
  const dir = process.env.CORVANE_WEB_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

export async function waitJournal(receiver, mark, predicate, what, timeout = 5000) {
  return waitFor(() => {
    const lines = receiver.since(mark);
    return predicate(lines) ? lines : null;
  }, { timeout, what });
}

// The fixture most suites share: a receiver (started with `receiverOptions`)
// and a phone paired with it, showing `panel` when one is named. close() ends
// both and fails when the app threw a script error meanwhile.
export async function pairedPhone({ receiverOptions = {}, panel } = {}) {
  const receiver = await Receiver.start(receiverOptions);
  let browser;
  try {
    browser = await launchBrowser();
    const page = await newPhone(browser);
    await pairByKeypad(page, receiver);
    if (panel) await openPanel(page, panel);
    return {
      receiver, browser, page,
      async close() {
        const errors = page.pageErrors ?? [];
        await browser.close();
        await receiver.stop();
        assert.deepEqual(errors, [], 'the app threw no script errors');
      },
    };
  } catch (e) {
    await browser?.close();
    await receiver.stop();
    throw e;
  }
}
