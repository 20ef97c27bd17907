// The trackpad's gesture rules, fed with touch positions and times.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TrackpadGestures, TAP_MAX_MS, DRAG_GAP_MS, SCROLL_UNITS_PER_PX } from '../../../controller/js/gestures.js';

function recorder(options) {
  const log = [];
  // The held-back click's timer, run by hand: pass() fires what is due.
  const timers = new Map();
  let next = 1;
  const g = new TrackpadGestures({
    move: (dx, dy) => log.push(['move', dx, dy]),
    scroll: (dx, dy) => log.push(['scroll', dx, dy]),
    click: (b) => log.push(['click', b]),
    dblclick: (b) => log.push(['dblclick', b]),
    down: (b) => log.push(['down', b]),
    up: (b) => log.push(['up', b]),
  }, { sensitivity: 1, ...options }, {
    set: (fn) => { timers.set(next, fn); return next++; },
    clear: (id) => timers.delete(id),
  });
  const pass = () => {
    for (const [id, fn] of [...timers]) {
      timers.delete(id);
      fn();
    }
  };
  const kinds = () => log.map((e) => (e[0] === 'move' || e[0] === 'scroll' ? e[0] : `${e[0]}:${e[1]}`));
  return { g, log, pass, kinds, buttons: () => kinds().filter((e) => e !== 'move') };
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
    const { g, kinds, pass } = recorder();
    g.down(1, 100, 100, 0);
    g.move(1, 100 + c.travel, 100, c.hold / 2);
    g.up(1, 100 + c.travel, 100, c.hold);
    pass();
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

test('a careful nudge inside the slop moves the pointer once the touch outlasts a tap', () => {
  const cases = [
    // 3 px over 400 ms, then lifted: all 3 px go out, nothing is clicked.
    { name: 'slow 3 px nudge', steps: [[1, 100], [2, 220], [3, 300], [3, 400]], up: 420, moved: 3, buttons: [] },
    // A resting finger that then creeps 1 px: that pixel goes out.
    { name: 'rest, then 1 px', steps: [[0, 300], [1, 500]], up: 520, moved: 1, buttons: [] },
    // The same wobble within a tap's time stays a tap.
    { name: 'quick wobble', steps: [[2, 40], [3, 80]], up: 120, moved: 0, buttons: ['click:left'] },
    // A still finger held past a tap moves nothing and clicks nothing.
    { name: 'held still', steps: [[0, 300]], up: 500, moved: 0, buttons: [] },
  ];
  for (const c of cases) {
    const { g, log, buttons, pass } = recorder();
    g.down(1, 100, 100, 0);
    for (const [x, t] of c.steps) g.move(1, 100 + x, 100, t);
    const last = c.steps[c.steps.length - 1][0];
    g.up(1, 100 + last, 100, c.up);
    pass();
    const moved = log.filter((e) => e[0] === 'move').reduce((sum, e) => sum + e[1], 0);
    // Slow motion has a gain of the sensitivity (1) exactly.
    assert.ok(Math.abs(moved - c.moved) < 1e-9, `${c.name}: moved ${moved}`);
    assert.deepEqual(buttons(), c.buttons, c.name);
  }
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

test('two fingers: a tap is a right click, three a middle click', () => {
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

test('a tap clicks only once the drag window has passed', () => {
  const { g, kinds, pass } = recorder();
  g.down(1, 100, 100, 0);
  g.up(1, 100, 100, 50);
  assert.deepEqual(kinds(), [], 'held back');
  pass();
  assert.deepEqual(kinds(), ['click:left']);
});

test('what follows a tap within the drag window', () => {
  const cases = [
    // The second touch slides: one drag, no click before it.
    { name: 'tap, slide', second: (g, t) => g.up(1, 182, 101, stroke(g, 1, 102, 101, 80, 0, t)), want: ['down:left', 'up:left'] },
    { name: 'tap, tap', second: (g, t) => { g.down(1, 101, 100, t); g.up(1, 101, 100, t + 40); }, want: ['dblclick:left'] },
    { name: 'tap, hold', second: (g, t) => { g.down(1, 101, 100, t); g.up(1, 101, 100, t + TAP_MAX_MS + 100); }, want: ['click:left'] },
    { name: 'tap, two-finger tap', second: (g, t) => { g.down(1, 100, 100, t); g.down(2, 140, 100, t + 5); g.up(1, 100, 100, t + 60); g.up(2, 140, 100, t + 61); }, want: ['click:left', 'click:right'] },
    { name: 'tap, far touch', second: (g, t) => { g.down(1, 300, 100, t); g.up(1, 300, 100, t + 40); }, want: ['click:left'], after: ['click:left', 'click:left'] },
    { name: 'tap, late slide', second: (g, t) => g.up(1, 180, 100, stroke(g, 1, 100, 100, 80, 0, t + DRAG_GAP_MS)), want: ['click:left'] },
  ];
  for (const c of cases) {
    const { g, kinds, buttons, pass } = recorder();
    g.down(1, 100, 100, 0);
    g.up(1, 100, 100, 50);
    c.second(g, 50 + DRAG_GAP_MS - 80);
    assert.deepEqual(buttons(), c.want, c.name);
    pass();
    assert.deepEqual(buttons(), c.after ?? c.want, `${c.name}, after the window`);
    if (c.name === 'tap, slide') assert.ok(kinds().indexOf('move') > kinds().indexOf('down:left'), 'motion comes after the press');
  }
});

test('a cancelled drag releases the button', () => {
  const { g, buttons } = recorder();
  g.down(1, 100, 100, 0);
  g.up(1, 100, 100, 40);
  stroke(g, 1, 100, 100, 50, 0, 100);
  g.cancel(1);
  assert.deepEqual(buttons(), ['down:left', 'up:left']);
});
