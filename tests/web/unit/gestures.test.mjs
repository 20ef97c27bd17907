// The trackpad's gesture rules, fed with touch positions and times.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TrackpadGestures, TAP_MAX_MS, DRAG_GAP_MS, SCROLL_UNITS_PER_PX } from '../../../controller/js/gestures.js';

function recorder(options) {
  const log = [];
  const g = new TrackpadGestures({
    move: (dx, dy) => log.push(['move', dx, dy]),
    scroll: (dx, dy) => log.push(['scroll', dx, dy]),
    click: (b) => log.push(['click', b]),
    down: (b) => log.push(['down', b]),
    up: (b) => log.push(['up', b]),
  }, { sensitivity: 1, ...options });
  return { g, log, kinds: () => log.map((e) => (e[0] === 'move' || e[0] === 'scroll' ? e[0] : `${e[0]}:${e[1]}`)) };
}

// One finger from (x, y) by (dx, dy) in `steps` steps of 16 ms from time t.
function stroke(g, id, x, y, dx, dy, t, steps = 10) {
  g.down(id, x, y, t);
  for (let i = 1; i <= steps; i++) g.move(id, x + (dx * i) / steps, y + (dy * i) / steps, t + 16 * i);
  return t + 16 * steps;
}

test('a quick touch without travel is a left click; a held or travelling one is not', () => {
  const cases = [
    { name: 'tap', hold: 60, travel: 2, want: ['click:left'] },
    { name: 'held too long', hold: TAP_MAX_MS + 50, travel: 0, want: [] },
    { name: 'travelled', hold: 60, travel: 30, want: ['move'] },
  ];
  for (const c of cases) {
    const { g, kinds } = recorder();
    g.down(1, 100, 100, 0);
    g.move(1, 100 + c.travel, 100, c.hold / 2);
    g.up(1, 100 + c.travel, 100, c.hold);
    assert.deepEqual([...new Set(kinds())], c.want, c.name);
  }
});

test('one-finger travel moves the pointer the same way, the slop included', () => {
  const { g, log } = recorder();
  const end = stroke(g, 1, 100, 100, 60, -30, 0, 30);
  g.up(1, 160, 70, end);
  const moves = log.filter((e) => e[0] === 'move');
  const dx = moves.reduce((s, e) => s + e[1], 0);
  const dy = moves.reduce((s, e) => s + e[2], 0);
  // Slow strokes are not accelerated: the full travel arrives, no more.
  assert.ok(Math.abs(dx - 60) < 1e-9 && Math.abs(dy + 30) < 1e-9, `${dx}, ${dy}`);
});

test('faster strokes travel further, and sensitivity scales the travel', () => {
  const total = (options, steps) => {
    const { g, log } = recorder(options);
    stroke(g, 1, 0, 0, 200, 0, 0, steps);
    return log.filter((e) => e[0] === 'move').reduce((s, e) => s + e[1], 0);
  };
  assert.ok(total({}, 4) > total({}, 40) * 1.5, 'fast stroke accelerated');
  assert.ok(Math.abs(total({ sensitivity: 2 }, 40) - 2 * total({}, 40)) < 1e-6);
});

test('two fingers: a tap is a right click, three a middle click, travel scrolls', () => {
  const two = recorder();
  two.g.down(1, 100, 100, 0);
  two.g.down(2, 140, 100, 10);
  two.g.up(1, 100, 100, 80);
  two.g.up(2, 140, 100, 90);
  assert.deepEqual(two.kinds(), ['click:right']);

  const three = recorder();
  [1, 2, 3].forEach((id, i) => three.g.down(id, 100 + 30 * i, 100, i * 5));
  [1, 2, 3].forEach((id, i) => three.g.up(id, 100 + 30 * i, 100, 100 + i));
  assert.deepEqual(three.kinds(), ['click:middle']);
});

test('two-finger drag scrolls in wheel units with natural or classic direction', () => {
  for (const natural of [true, false]) {
    const { g, log, kinds } = recorder({ naturalScroll: natural, scrollSpeed: 1 });
    g.down(1, 100, 100, 0);
    g.down(2, 150, 100, 0);
    for (let i = 1; i <= 10; i++) {
      g.move(1, 100, 100 + 6 * i, 16 * i);
      g.move(2, 150, 100 + 6 * i, 16 * i + 1);
    }
    g.up(1, 100, 160, 200);
    g.up(2, 150, 160, 201);
    assert.ok(!kinds().includes('click:right'), 'a scroll is not a right click');
    assert.ok(!kinds().includes('move'), 'the pointer stays');
    const dy = log.filter((e) => e[0] === 'scroll').reduce((s, e) => s + e[2], 0);
    // Fingers moving down: natural scrolling turns the wheel away from the
    // user (positive); the slop's first few pixels are not scrolled.
    const sign = natural ? 1 : -1;
    assert.ok(sign * dy > 40 * SCROLL_UNITS_PER_PX && sign * dy <= 60 * SCROLL_UNITS_PER_PX, `dy ${dy}`);
  }
});

test('tap then touch-and-slide drags with the left button held', () => {
  const { g, kinds } = recorder();
  g.down(1, 100, 100, 0);
  g.up(1, 100, 100, 50);
  const start = 50 + DRAG_GAP_MS - 100;
  const end = stroke(g, 1, 102, 101, 80, 0, start);
  g.up(1, 182, 101, end);
  const k = kinds();
  assert.deepEqual(k.filter((e) => e !== 'move'), ['click:left', 'down:left', 'up:left']);
  assert.ok(k.indexOf('move') > k.indexOf('down:left'), 'motion comes after the press');
});

test('two quick taps are two clicks (a double click), never a drag', () => {
  const { g, kinds } = recorder();
  g.down(1, 100, 100, 0);
  g.up(1, 100, 100, 40);
  g.down(1, 101, 100, 120);
  g.up(1, 101, 100, 160);
  g.down(1, 101, 100, 240);
  g.move(1, 160, 100, 300);
  g.up(1, 160, 100, 320);
  assert.deepEqual(kinds().filter((e) => e !== 'move'), ['click:left', 'click:left']);
});

test('a second touch far away or late is not a drag', () => {
  for (const [dx, gap] of [[200, 100], [0, DRAG_GAP_MS + 100]]) {
    const { g, kinds } = recorder();
    g.down(1, 100, 100, 0);
    g.up(1, 100, 100, 40);
    const end = stroke(g, 1, 100 + dx, 100, 80, 0, 40 + gap);
    g.up(1, 180 + dx, 100, end);
    assert.deepEqual(kinds().filter((e) => e !== 'move'), ['click:left'], `dx ${dx} gap ${gap}`);
  }
});

test('a cancelled drag releases the button', () => {
  const { g, kinds } = recorder();
  g.down(1, 100, 100, 0);
  g.up(1, 100, 100, 40);
  stroke(g, 1, 100, 100, 50, 0, 100);
  g.cancel(1);
  assert.deepEqual(kinds().filter((e) => e !== 'move'), ['click:left', 'down:left', 'up:left']);
});
