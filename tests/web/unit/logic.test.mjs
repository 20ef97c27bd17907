// The app's other pure pieces: the typing field's change detection, the
// screen frame header and tap mapping, the monitor layout, the send
// batching, reconnection backoff, device names and sticky modifiers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { textChange } from '../../../controller/js/text_diff.js';
import { decodeFrame, containRect, clampZoom } from '../../../controller/js/frame.js';
import { layoutMonitors } from '../../../controller/js/monitors.js';
import { Outbox } from '../../../controller/js/trackpad.js';
import { backoffDelay, BACKOFF_MAX_MS, HEARTBEAT_INTERVAL_MS } from '../../../controller/js/connection.js';
import { deviceNameFromUserAgent } from '../../../controller/js/device_name.js';
import { StickyModifiers } from '../../../controller/js/keyboard.js';
import { macroLabel } from '../../../controller/js/macros.js';
import { readFileSync } from 'node:fs';
import { clockTimeAfter } from '../../../controller/js/api.js';
import { tabsInBar, MIN_TAB_WIDTH } from '../../../controller/js/tab_bar.js';

test('a text change is replayed as erasing at the end and typing', () => {
  const cases = [
    ['', 'h', 0, 'h'],
    ['h', 'héllo', 0, 'éllo'],
    ['teh', 'the', 2, 'he'],          // autocorrect
    ['word', 'wor', 1, ''],
    ['ok 👍', 'ok ', 1, ''],          // an emoji is one character
    ['ok ', 'ok 👍👍', 0, '👍👍'],
    ['abc', 'abXc', 1, 'Xc'],         // typed before the last character
    ['same', 'same', 0, ''],
  ];
  for (const [before, after, erase, insert] of cases) {
    assert.deepEqual(textChange(before, after), { erase, insert }, `${before} -> ${after}`);
  }
});

function frameBytes(x, y, w, h, jpeg = [0xff, 0xd8, 0xff, 0xd9]) {
  const buffer = new ArrayBuffer(16 + jpeg.length);
  const view = new DataView(buffer);
  [x, y, w, h].forEach((v, i) => view.setInt32(i * 4, v, true));
  new Uint8Array(buffer, 16).set(jpeg);
  return buffer;
}

test('a frame header is four signed little-endian integers before the JPEG', () => {
  const frame = decodeFrame(frameBytes(90, -3, 400, 600));
  assert.deepEqual({ x: frame.x, y: frame.y, width: frame.width, height: frame.height }, { x: 90, y: -3, width: 400, height: 600 });
  assert.deepEqual([...frame.jpeg], [0xff, 0xd8, 0xff, 0xd9]);
  assert.equal(decodeFrame(new ArrayBuffer(16)), null, 'a header alone is no frame');
  assert.equal(decodeFrame('text'), null);
});

test('a frame is shown whole in the canvas, with bars where its shape differs', () => {
  // 960 x 1080 (zoom 2 on 1920 x 1080) as 390 x 438 in a 390 x 600 canvas:
  // as wide as the canvas, bars above and below.
  assert.deepEqual(containRect(390, 600, 390, 438), { x: 0, y: 81, width: 390, height: 438 });
  // 1920 x 1080 sideways in 844 x 300: as tall as the canvas, centred.
  const r = containRect(844, 300, 1688, 949);
  assert.ok(Math.abs(r.height - 300) < 1e-9 && Math.abs(r.x - (844 - r.width) / 2) < 1e-9);
  assert.ok(r.width <= 844);
  // A picture of the canvas's own shape fills it.
  assert.deepEqual(containRect(390, 600, 780, 1200), { x: 0, y: 0, width: 390, height: 600 });
  assert.deepEqual(containRect(0, 600, 10, 10), { x: 0, y: 0, width: 0, height: 0 });
  assert.equal(clampZoom(9), 4);
  assert.equal(clampZoom(0.2), 1);
  assert.equal(clampZoom(NaN), 2);
});

test('monitors are laid out to scale, keeping their arrangement', () => {
  const boxes = layoutMonitors([
    { x: 0, y: 0, width: 1920, height: 1080 },
    { x: 1920, y: 0, width: 1280, height: 1024 },
    { x: -1280, y: -200, width: 1280, height: 1024 },
  ], 448, 200, 0);
  const scale = 448 / (1920 + 1280 + 1280);
  assert.ok(Math.abs(boxes[0].width - 1920 * scale) < 1e-9);
  assert.ok(Math.abs(boxes[1].left - (1280 + 1920) * scale) < 1e-9);
  assert.equal(boxes[2].left, 0);
  assert.ok(boxes[2].top < boxes[0].top, 'the raised monitor stays higher');
  assert.deepEqual(layoutMonitors([], 100, 100), []);
});

test('motion goes out at once; what comes within a receiver tick waits for it', () => {
  const sent = [];
  let clock = 1000;
  let timer = null;
  const outbox = new Outbox((m) => sent.push(m), { now: () => clock, later: (fn, ms) => { timer = { fn, ms }; } });
  outbox.move(1.234, 0);
  assert.deepEqual(sent, [{ t: 'move_batch', moves: [[1.23, 0]], seq: 1 }], 'the first move at once');
  clock += 3;
  outbox.move(2, -3);
  outbox.scroll(0, 40.5);
  outbox.scroll(0, 39.5);
  assert.equal(sent.length, 1, 'within the tick: held');
  assert.equal(timer.ms, 5, 'until the tick is over');
  clock += 5;
  timer.fn();
  clock += 20;
  outbox.move(5, 5);
  outbox.button('click', 'left');
  assert.deepEqual(sent.slice(1), [
    { t: 'move_batch', moves: [[2, -3]], seq: 2 },
    { t: 'scroll', dx: 0, dy: 80 },
    { t: 'move_batch', moves: [[5, 5]], seq: 3 },
    { t: 'click', btn: 'left' },
  ]);
});

test('reconnection waits grow to a cap, with some spread', () => {
  assert.equal(backoffDelay(0, () => 0.5), 500);
  assert.equal(backoffDelay(3, () => 0.5), 4000);
  assert.equal(backoffDelay(30, () => 0.5), BACKOFF_MAX_MS);
  assert.ok(backoffDelay(1, () => 0) < backoffDelay(1, () => 1));
});

test('the heartbeat comes several times within the receiver\'s silence limit', () => {
  const header = readFileSync(new URL('../../../receiver/server/routes/ws/silence_watch.hpp', import.meta.url), 'utf8');
  const limitS = Number(/SESSION_SILENCE_LIMIT\{(\d+)\}/.exec(header)?.[1]);
  assert.ok(limitS > 0, 'the receiver names its silence limit');
  // A late timer or a slow Wi-Fi wake-up must not cost a phone in use its session.
  assert.ok(HEARTBEAT_INTERVAL_MS * 4 <= limitS * 1000, `${HEARTBEAT_INTERVAL_MS} ms against ${limitS} s`);
});

test('the end of a pairing pause is shown as the minute from which it is over', () => {
  const at = (h, m, s) => new Date(2027, 0, 2, h, m, s);
  assert.equal(clockTimeAfter(587, at(14, 22, 13)), '14:32');  // 14:32:00 exactly
  assert.equal(clockTimeAfter(588, at(14, 22, 13)), '14:33');  // 14:32:01
  assert.equal(clockTimeAfter(600, at(23, 55, 0)), '00:05');
  assert.equal(clockTimeAfter(undefined, at(9, 5, 0)), '09:05');
});

test('the tab bar holds what fits; "More" takes a place only when something is left over', () => {
  assert.equal(MIN_TAB_WIDTH, 76);
  const cases = [
    // [tabs, width, in the bar]
    [8, 320, 3],   // 4 places: 3 tabs and More
    [8, 390, 4],   // 5 places
    [8, 844, 8],   // landscape: all
    [8, 608, 8],   // exactly 8 places: no More
    [8, 607, 6],
    [9, 844, 9],   // an extra macro group still fits
    [3, 200, 1],   // never fewer than one tab and More
  ];
  for (const [count, width, expected] of cases) assert.equal(tabsInBar(count, width), expected, `${count} tabs in ${width} px`);
});

test('the device name comes from the user agent', () => {
  const cases = [
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36', 'Chrome on Pixel 8'],
    ['Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36', 'Chrome on Android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1', 'Safari on iPhone'],
    ['Mozilla/5.0 (Linux; Android 13; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/24.0 Chrome/117.0 Mobile Safari/537.36', 'Samsung Internet on SM-S918B'],
    ['Mozilla/5.0 (Android 14; Mobile; rv:125.0) Gecko/125.0 Firefox/125.0', 'Firefox on Android'],
    ['', 'Browser'],
  ];
  for (const [ua, name] of cases) assert.equal(deviceNameFromUserAgent(ua), name);
});

test('sticky modifiers: once for the next key, twice quickly to lock', () => {
  const m = new StickyModifiers();
  m.tap('ctrl', 0);
  m.tap('shift', 1000);
  assert.deepEqual(m.consume(), ['ctrl', 'shift']);
  assert.deepEqual(m.active(), [], 'one-shot modifiers are released');
  m.tap('alt', 2000);
  m.tap('alt', 2200);
  assert.deepEqual(m.consume(), ['alt']);
  assert.deepEqual(m.consume(), ['alt'], 'a locked modifier stays');
  m.tap('alt', 3000);
  assert.deepEqual(m.active(), []);
  m.tap('win', 4000);
  m.tap('win', 5000);
  assert.deepEqual(m.active(), [], 'a slow second tap turns it off');
});

test('macro ids the app does not know still get a readable label', () => {
  assert.equal(macroLabel('media_play_pause'), 'Play / Pause');
  assert.equal(macroLabel('media_shuffle_all'), 'Shuffle all');
  assert.equal(macroLabel('solo'), 'Solo');
});
