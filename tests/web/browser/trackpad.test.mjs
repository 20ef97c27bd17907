// The trackpad panel against the virtual desktop's journal: motion and
// its distance at any speed, clicks, drags, double clicks, wheel, the
// buttons and the pointer speed.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { pairedPhone, screenshot, sentOfType, waitSent, waitJournal } from '../lib/browser.mjs';
import { drag, tap, center } from '../lib/touch.mjs';
import { buttonEvents, moveTotal, wheelTotal, mouseRecords, MOUSEEVENTF } from '../lib/journal.mjs';

describe('trackpad', () => {
  let receiver;
  let phone;
  let page;
  let pad;
  let mark;

  before(async () => {
    phone = await pairedPhone();
    ({ receiver, page } = phone);
    pad = await center(page, '#pad');
    await screenshot(page, 'trackpad');
  });
  after(() => phone?.close());
  beforeEach(async () => {
    // Let the previous gesture's double-tap window pass, then start a fresh
    // stretch of journal.
    await sleep(400);
    mark = receiver.journal().length;
    page.sent.length = 0;
  });

  test('a swipe moves the pointer in the swipe direction, as move_batch messages with a rising seq', async () => {
    const before = receiver.pointer() ?? { x: 960, y: 540 };
    await drag(page, [{ x: pad.x - 80, y: pad.y - 60 }], 120, 90, { steps: 15 });
    const lines = await waitJournal(receiver, mark, (l) => moveTotal(l).dx > 100, 'the pointer to move');
    const { dx, dy } = moveTotal(lines);
    assert.ok(dx > 100 && dy > 75, `moved ${dx}, ${dy}`);
    assert.ok(Math.abs(dy / dx - 0.75) < 0.15, `direction ${dy / dx}`);
    const after = receiver.pointer();
    assert.ok(after.x > before.x && after.y > before.y);
    const batches = await waitSent(page, 'move_batch', 5);
    assert.equal(sentOfType(page, 'move').length, 0);
    for (let i = 1; i < batches.length; i++) assert.ok(batches[i].seq > batches[i - 1].seq);
    assert.ok(batches.every((b) => Array.isArray(b.moves) && b.moves.length >= 1));
    assert.deepEqual(buttonEvents(lines), [], 'a swipe clicks nothing');
  });

  test('a tap is a left click', async () => {
    await tap(page, [pad]);
    const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the click');
    assert.deepEqual(buttonEvents(lines), ['LEFTDOWN', 'LEFTUP']);
    assert.deepEqual(moveTotal(lines), { dx: 0, dy: 0 }, 'a tap does not nudge the pointer');
  });

  test('a two-finger tap is a right click', async () => {
    await tap(page, [{ x: pad.x - 30, y: pad.y }, { x: pad.x + 30, y: pad.y }]);
    const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the right click');
    assert.deepEqual(buttonEvents(lines), ['RIGHTDOWN', 'RIGHTUP']);
  });

  test('tap, tap-and-slide and double tap: a click, a drag with no click before it, a double click', async () => {
    const cases = [
      { name: 'tap', gesture: () => tap(page, [pad]), want: ['LEFTDOWN', 'LEFTUP'] },
      {
        name: 'tap, then slide',
        gesture: async () => { await tap(page, [pad]); await sleep(60); await drag(page, [pad], 100, 0, { steps: 12 }); },
        want: ['LEFTDOWN', 'LEFTUP'],
        dragged: true,
      },
      {
        name: 'double tap',
        gesture: async () => { await tap(page, [pad]); await sleep(60); await tap(page, [pad]); },
        want: ['LEFTDOWN', 'LEFTUP', 'LEFTDOWN', 'LEFTUP'],
        sent: 'dblclick',
      },
    ];
    for (const c of cases) {
      await sleep(400);
      const start = receiver.journal().length;
      page.sent.length = 0;
      await c.gesture();
      const lines = await waitJournal(receiver, start, (l) => buttonEvents(l).length >= c.want.length, c.name);
      await sleep(400); // anything late would show up by now
      const after = receiver.since(start);
      assert.deepEqual(buttonEvents(after), c.want, c.name);
      const mouse = mouseRecords(after);
      if (c.dragged) {
        // One press, the motion, one release: nothing clicked before it.
        const press = mouse.findIndex((r) => r.flags & MOUSEEVENTF.LEFTDOWN);
        const release = mouse.findIndex((r) => r.flags & MOUSEEVENTF.LEFTUP);
        assert.equal(mouse.slice(0, press).filter((r) => r.flags & MOUSEEVENTF.MOVE).length, 0, 'no motion before the press');
        const between = mouse.slice(press, release).filter((r) => r.flags & MOUSEEVENTF.MOVE).reduce((sum, r) => sum + r.dx, 0);
        assert.ok(between > 60, `moved ${between} while held`);
        assert.equal(sentOfType(page, 'click').length, 0, 'no click sent');
      } else {
        assert.deepEqual(moveTotal(after), { dx: 0, dy: 0 }, `${c.name} does not nudge the pointer`);
      }
      if (c.sent) assert.equal(sentOfType(page, c.sent).length, 1, `one ${c.sent} message`);
      assert.ok(lines.length > 0);
    }
  });

  // The drag window against re-touch gaps as the page sees them: the gap
  // between lifting and touching again that the test leaves, plus what the
  // browser's touch path adds. Relaxed tap-then-slides (up to 260 ms, the
  // pace laptop trackpads allow for) drag; a pause well past the window is
  // a click and then a move.
  test('tap-then-slide drags across natural re-touch gaps; a long pause is a click, then a move', async () => {
    await page.evaluate(() => {
      window.padTouches = [];
      const pad = document.getElementById('pad');
      for (const type of ['pointerdown', 'pointerup']) {
        pad.addEventListener(type, (e) => window.padTouches.push([type, e.timeStamp]));
      }
    });
    const seen = [];
    for (const gap of [80, 160, 220, 260, 480]) {
      await sleep(500);
      const start = receiver.journal().length;
      page.sent.length = 0;
      await page.evaluate(() => { window.padTouches.length = 0; });
      await tap(page, [pad]);
      await sleep(gap);
      await drag(page, [pad], 90, 0, { steps: 10 });
      await sleep(500);
      const touches = await page.evaluate(() => window.padTouches);
      const up = touches.find(([type]) => type === 'pointerup');
      const down = touches.filter(([type]) => type === 'pointerdown')[1];
      const observed = Math.round(down[1] - up[1]);
      seen.push(`${gap} ms left, ${observed} ms seen`);
      const buttons = buttonEvents(receiver.since(start));
      assert.deepEqual(buttons, ['LEFTDOWN', 'LEFTUP'], `gap ${gap}`);
      const dragged = sentOfType(page, 'btndown').length === 1;
      assert.equal(dragged, gap < 300, `gap ${gap} (seen ${observed}): ${dragged ? 'a drag' : 'a click'}`);
      assert.ok(moveTotal(receiver.since(start)).dx > 60, `gap ${gap}: the slide moves the pointer`);
    }
    console.log(`re-touch gaps: ${seen.join('; ')}`);
  });

  test('a careful nudge of a few pixels moves the pointer by what the app sent', async () => {
    const start = receiver.journal().length;
    // 3 CSS px over 400 ms, inside the tap slop.
    await drag(page, [pad], 3, 0, { steps: 20, stepMs: 20 });
    await sleep(300);
    const asked = sentOfType(page, 'move_batch').flatMap((m) => m.moves).reduce((sum, [dx]) => sum + dx, 0);
    const lines = receiver.since(start);
    assert.ok(asked >= 3, `the app sent ${asked}`);
    assert.ok(Math.abs(moveTotal(lines).dx - asked) <= 1, `moved ${moveTotal(lines).dx}, sent ${asked}`);
    assert.deepEqual(buttonEvents(lines), [], 'a nudge clicks nothing');
  });

  test('swipes of any speed move the pointer as far as the app sent, and a reversal never starts against the finger', async () => {
    const swipes = [
      { name: 'slow', dx: 100, steps: 30, stepMs: 16 },
      { name: 'medium', dx: 100, steps: 10, stepMs: 16 },
      { name: 'flick', dx: 100, steps: 4, stepMs: 16 },
      { name: 'reversal', dx: -100, steps: 10, stepMs: 16 },
    ];
    for (const s of swipes) {
      await sleep(300);
      const start = receiver.journal().length;
      page.sent.length = 0;
      await drag(page, [{ x: pad.x - s.dx / 2, y: pad.y }], s.dx, 0, { steps: s.steps, stepMs: s.stepMs });
      await sleep(300);
      const asked = sentOfType(page, 'move_batch').flatMap((m) => m.moves).reduce((sum, [dx]) => sum + dx, 0);
      const lines = receiver.since(start);
      const moved = moveTotal(lines).dx;
      assert.ok(Math.abs(asked) > 90, `${s.name}: the app sent ${asked}`);
      assert.ok(Math.abs(moved - asked) <= 1, `${s.name}: moved ${moved}, sent ${asked}`);
      const moves = mouseRecords(lines).filter((r) => r.flags & MOUSEEVENTF.MOVE);
      assert.ok(moves.every((r) => Math.sign(r.dx) !== -Math.sign(s.dx)), `${s.name}: a move against the finger`);
    }
  });

  test('a two-finger drag turns the wheel: fingers down scroll up, fingers left scroll right', async () => {
    const fingers = [{ x: pad.x - 30, y: pad.y - 100 }, { x: pad.x + 30, y: pad.y - 100 }];
    await drag(page, fingers, 0, 180, { steps: 18 });
    let lines = await waitJournal(receiver, mark, (l) => wheelTotal(l).vertical >= 480, 'the wheel');
    assert.ok(wheelTotal(lines).vertical <= 180 * 4, `wheel ${wheelTotal(lines).vertical}`);
    assert.deepEqual(buttonEvents(lines), [], 'no right click');
    assert.deepEqual(moveTotal(lines), { dx: 0, dy: 0 }, 'the pointer stays');
    // Fractions of a notch are sent as they come, not rounded to notches.
    assert.ok((await waitSent(page, 'scroll')).some((m) => Math.abs(m.dy) % 120 !== 0));

    mark = receiver.journal().length;
    await drag(page, [{ x: pad.x + 60, y: pad.y - 30 }, { x: pad.x + 60, y: pad.y + 30 }], -120, 0, { steps: 12 });
    lines = await waitJournal(receiver, mark, (l) => wheelTotal(l).horizontal >= 240, 'the horizontal wheel');
    assert.equal(wheelTotal(lines).vertical, 0);
  });

  test('the scroll strip turns the wheel', async () => {
    const strip = await center(page, '#scroll-strip');
    await drag(page, [{ x: strip.x, y: strip.y + 100 }], 0, -150, { steps: 15 });
    const lines = await waitJournal(receiver, mark, (l) => wheelTotal(l).vertical <= -360, 'the wheel towards the user');
    assert.deepEqual(buttonEvents(lines), []);
  });

  test('the Left and Right buttons press and release while held', async () => {
    const right = await center(page, '#button-right');
    await page.cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: right.x, y: right.y, id: 0 }] });
    let lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 1, 'the press');
    assert.deepEqual(buttonEvents(lines), ['RIGHTDOWN'], 'pressed while the finger is down');
    await page.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the release');
    assert.deepEqual(buttonEvents(lines), ['RIGHTDOWN', 'RIGHTUP']);
    await page.locator('#button-left').tap();
    lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 4, 'the left button');
    assert.deepEqual(buttonEvents(lines).slice(2), ['LEFTDOWN', 'LEFTUP']);
  });

  test('a higher pointer speed moves the pointer further for the same swipe', async () => {
    const swipe = async (speed) => {
      await page.locator('#speed').evaluate((el, v) => {
        el.value = String(v);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }, speed);
      await sleep(400);
      const start = receiver.journal().length;
      await drag(page, [{ x: pad.x - 100, y: pad.y }], 150, 0, { steps: 30 });
      await sleep(300);
      return moveTotal(receiver.since(start)).dx;
    };
    const slow = await swipe(1);
    const fast = await swipe(2);
    assert.ok(fast > slow * 1.6 && fast < slow * 2.4, `speed 1: ${slow}, speed 2: ${fast}`);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('corvane.settings'))).sensitivity, 2);
  });
});
