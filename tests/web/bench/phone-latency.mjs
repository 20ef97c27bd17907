// Latency figures of the phone app against the real receiver on loopback,
// in Debian's chromium as a 390 x 844 touch phone, printed as p50 / p95 in
// milliseconds. Times come from one monotonic clock: node's, the virtual
// desktop's journal (ts_ns) and the page's (calibrated against node's).
//
//   node tests/web/bench/phone-latency.mjs --binary build/corvane [--compare OTHER_BINARY]
//
// With --compare, the other build (its receiver and the web app it serves)
// is measured in the same run, for a side-by-side view. The browser's own
// input delay (from a touch to its event handler) differs by several
// milliseconds from one browser launch to the next, so the builds take turns
// over --launches fresh browsers (3 unless told) and the samples are pooled.
//
//   touch, isolated moves    one 12 px touch move from rest; until the first
//                            injected move (send_input) in the journal
//   touch, 60 Hz swipe       a steady 2 px per 16.7 ms swipe (too slow to be
//                            accelerated); for each touch move, until the
//                            injected total reaches the middle of that move's
//                            share of the swipe (so the smoothing's lag
//                            counts; a build whose smoothed value carries
//                            over from the last swipe starts ahead, having
//                            lost that distance instead)
//   screen age at N fps      from the grab of a frame (journalled by the
//                            virtual desktop) until the page has drawn it;
//                            and the part from its arrival in the page to
//                            the canvas
//   pairing link to move     from opening http://pc/?code=NNNNNN until the
//                            first injected move of a swipe started as soon
//                            as the trackpad is connected
import { setTimeout as sleep } from 'node:timers/promises';
import { resolve } from 'node:path';
import { Receiver, waitFor } from '../lib/receiver.mjs';
import { launchBrowser, newPhone, pairByKeypad, openPanel } from '../lib/browser.mjs';
import { center } from '../lib/touch.mjs';
import { mouseRecords, MOUSEEVENTF } from '../lib/journal.mjs';

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i < 0 ? undefined : args[i + 1];
};
const builds = [resolve(option('--binary') || 'build/corvane')];
if (option('--compare')) builds.push(resolve(option('--compare')));
const ROUNDS = Number(option('--rounds') || 30);
const LAUNCHES = Number(option('--launches') || 3);

const now = () => Number(process.hrtime.bigint()) / 1e6;  // CLOCK_MONOTONIC, ms

function percentiles(values) {
  const v = [...values].sort((a, b) => a - b);
  const at = (p) => v[Math.min(v.length - 1, Math.floor(p * (v.length - 1) + 0.5))];
  return v.length ? `${at(0.5).toFixed(1)} / ${at(0.95).toFixed(1)} ms (n=${v.length})` : 'no samples';
}

const touch = (page, type, points) => page.cdp.send('Input.dispatchTouchEvent', {
  type, touchPoints: points.map((p, i) => ({ x: p.x, y: p.y, id: i, radiusX: 4, radiusY: 4, force: 1 })),
});

// Journal moves after `mark` as [ts_ms, dx], in order.
function journalMoves(receiver, mark) {
  const out = [];
  for (const line of receiver.since(mark)) {
    if (line.call !== 'send_input') continue;
    for (const r of mouseRecords([line])) if (r.flags & MOUSEEVENTF.MOVE) out.push([line.ts_ns / 1e6, r.dx]);
  }
  return out;
}

// The page's performance.now() expressed on node's clock: offset taken from
// the tightest of several bracketed reads.
async function pageClock(page) {
  let best = { rtt: Infinity, offset: 0 };
  for (let i = 0; i < 20; i++) {
    const before = now();
    const p = await page.evaluate(() => performance.now());
    const after = now();
    if (after - before < best.rtt) best = { rtt: after - before, offset: (before + after) / 2 - p };
  }
  return (p) => p + best.offset;
}

async function isolatedMoves(page, receiver, pad) {
  const samples = [];
  for (let i = 0; i < ROUNDS; i++) {
    await touch(page, 'touchStart', [pad]);
    await sleep(80);
    const mark = receiver.journal().length;
    const t0 = now();
    await touch(page, 'touchMove', [{ x: pad.x + 12, y: pad.y }]);
    const first = await waitFor(() => journalMoves(receiver, mark)[0], { timeout: 3000, what: 'the move' });
    samples.push(first[0] - t0);
    await touch(page, 'touchEnd', []);
    await sleep(250);
  }
  return samples;
}

async function continuousSwipe(page, receiver, pad) {
  const samples = [];
  const STEP = 2;
  const STEPS = 60;
  for (let round = 0; round < Math.max(3, ROUNDS / 10); round++) {
    const startX = pad.x - 60;
    await touch(page, 'touchStart', [{ x: startX, y: pad.y }]);
    await sleep(80);
    const mark = receiver.journal().length;
    page.sent.length = 0;
    const sentAt = [];
    const begin = now();
    // Sent at 60 Hz without waiting for each to be handled (the protocol
    // answers only once the browser has processed it).
    const acks = [];
    for (let i = 1; i <= STEPS; i++) {
      while (now() < begin + i * (1000 / 60)) await sleep(0.5);
      sentAt.push(now());
      acks.push(touch(page, 'touchMove', [{ x: startX + i * STEP, y: pad.y }]));
    }
    await Promise.all(acks);
    await touch(page, 'touchEnd', []);
    await sleep(300);
    const moves = journalMoves(receiver, mark);
    // Every touch move adds the same share of what the app sent; from the
    // fifth on (the first few are held back by the tap slop), touch i is
    // delivered once the injected total reaches (i - 0.5) shares.
    let total = 0;
    const reached = moves.map(([ts, dx]) => [ts, (total += dx)]);
    const asked = page.sent.filter((m) => m.t === 'move_batch').flatMap((m) => m.moves).reduce((sum, [dx]) => sum + dx, 0);
    const share = asked / STEPS;
    for (let i = 5; i <= STEPS; i++) {
      const hit = reached.find(([, sum]) => sum >= (i - 0.5) * share);
      if (hit) samples.push(hit[0] - sentAt[i - 1]);
    }
    await sleep(300);
  }
  return samples;
}

async function screenAge(page, receiver, fps) {
  await page.evaluate((f) => {
    const s = JSON.parse(localStorage.getItem('corvane.settings') || '{}');
    localStorage.setItem('corvane.settings', JSON.stringify({ ...s, streamFps: f }));
  }, fps);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.connection === 'open');
  await page.evaluate(() => {
    window.drawnAt = [];
    const canvas = document.getElementById('screen-canvas');
    new MutationObserver(() => window.drawnAt.push([Number(canvas.dataset.seq), performance.now(), Number(canvas.dataset.age)]))
      .observe(canvas, { attributes: true, attributeFilter: ['data-frames'] });
  });
  const mark = receiver.journal().length;
  await openPanel(page, 'screen');
  await sleep(4000);
  await openPanel(page, 'trackpad');
  await sleep(300);
  const toNode = await pageClock(page);
  const drawn = await page.evaluate(() => window.drawnAt);
  const grabs = receiver.since(mark).filter((l) => l.call === 'grab').map((l) => l.ts_ns / 1e6);
  // The k-th grab of the stream is its k-th frame; the first second is left
  // out while the stream settles.
  const kept = drawn.filter(([seq]) => seq > fps && seq <= grabs.length);
  return {
    total: kept.map(([seq, at]) => toNode(at) - grabs[seq - 1]),
    page: kept.map(([, , age]) => age),
  };
}

async function pairingLinkToMove(browser, receiver) {
  const samples = [];
  for (let i = 0; i < Math.max(3, ROUNDS / 10); i++) {
    const page = await newPhone(browser);
    const code = await receiver.pairingCode();
    const mark = receiver.journal().length;
    const t0 = now();
    await page.goto(`${receiver.pageUrl}/?code=${code}`);
    await page.waitForFunction(() => document.body.dataset.connection === 'open', null, { polling: 'raf', timeout: 10000 });
    const pad = await center(page, '#pad');
    await touch(page, 'touchStart', [pad]);
    let x = pad.x;
    let first = null;
    while (!first) {
      x += 4;
      await touch(page, 'touchMove', [{ x, y: pad.y }]);
      first = journalMoves(receiver, mark)[0];
      if (now() - t0 > 10000) throw new Error('no move after the pairing link');
    }
    samples.push(first[0] - t0);
    await touch(page, 'touchEnd', []);
    await page.context().close();
    await sleep(400);
  }
  return samples;
}

async function measure(binary) {
  process.env.CORVANE_BINARY = binary;
  const receiver = await Receiver.start({ env: { CORVANE_VIRTUAL_JOURNAL_GRABS: '1' } });
  const browser = await launchBrowser();
  const results = {};
  try {
    const page = await newPhone(browser);
    await pairByKeypad(page, receiver);
    const pad = await center(page, '#pad');
    // A first stream, so that the measured ones know the screen at once.
    await openPanel(page, 'screen');
    await sleep(1500);
    await openPanel(page, 'trackpad');
    await sleep(300);
    results['touch, isolated moves'] = await isolatedMoves(page, receiver, pad);
    results['touch, 60 Hz swipe'] = await continuousSwipe(page, receiver, pad);
    for (const fps of [30, 60]) {
      const age = await screenAge(page, receiver, fps);
      results[`screen age at ${fps} fps`] = age.total;
      results[`  of it at ${fps}, arrival to drawn`] = age.page;
    }
    await page.context().close();
    results['pairing link to first move'] = await pairingLinkToMove(browser, receiver);
  } finally {
    await browser.close();
    await receiver.stop();
  }
  return results;
}

const pooled = new Map(builds.map((b) => [b, {}]));
for (let launch = 0; launch < LAUNCHES; launch++) {
  for (const binary of builds) {
    const results = await measure(binary);
    const into = pooled.get(binary);
    for (const [name, samples] of Object.entries(results)) into[name] = [...(into[name] || []), ...samples];
  }
}
for (const [binary, results] of pooled) {
  console.log(`\n${binary}`);
  for (const [name, samples] of Object.entries(results)) console.log(`  ${name.padEnd(28)} ${percentiles(samples)}`);
}
