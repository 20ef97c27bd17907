// The screen panel: rd_start with the panel's picture size, frames decoded
// and drawn to fill the canvas, taps mapped to the point under the finger
// (also while the view glides), double tap, pinch to zoom, the frame rate
// choice, the view following the pointer to the second monitor, and the
// stream stopped when the panel is left.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitFor } from '../lib/receiver.mjs';
import { pairedPhone, openPanel, screenshot, sentOfType, waitSent, waitJournal, token } from '../lib/browser.mjs';
import { tap, pinch } from '../lib/touch.mjs';
import { buttonEvents } from '../lib/journal.mjs';
import { PENDING } from '../lib/pending.mjs';

describe('screen view', { skip: PENDING.screen }, () => {
  let receiver;
  let phone;
  let page;
  let mark;

  const frames = () => page.locator('#screen-canvas').evaluate((el) => Number(el.dataset.frames || 0));
  const viewport = async () => (await page.locator('#screen-canvas').getAttribute('data-viewport')).split(',').map(Number);
  const drawn = async () => (await page.locator('#screen-canvas').getAttribute('data-drawn')).split(',').map(Number);

  // Waits until the viewport has stopped gliding after the pointer.
  async function settled() {
    let last = '';
    let same = 0;
    await waitFor(async () => {
      const now = await page.locator('#screen-canvas').getAttribute('data-viewport');
      same = now === last ? same + 1 : 0;
      last = now;
      return same >= 4;
    }, { timeout: 15000, interval: 120, what: 'the viewport to settle' });
    return viewport();
  }

  // A point of the canvas at fractions (u, v) of the drawn picture.
  async function pointAt(u, v) {
    const box = await page.locator('#screen-canvas').boundingBox();
    const [x, y, w, h] = await drawn();
    return { x: box.x + x + u * w, y: box.y + y + v * h };
  }

  before(async () => {
    phone = await pairedPhone({ receiverOptions: { monitors: '1920x1080+0+0,1280x1024+1920+0' } });
    ({ receiver, page } = phone);
    // Every viewport the page has drawn, in order.
    await page.evaluate(() => {
      window.drawnViewports = [];
      const canvas = document.getElementById('screen-canvas');
      new MutationObserver(() => window.drawnViewports.push(canvas.dataset.viewport))
        .observe(canvas, { attributes: true, attributeFilter: ['data-viewport'] });
    });
    await openPanel(page, 'screen');
  });
  after(() => phone?.close());
  beforeEach(() => {
    mark = receiver.journal().length;
  });

  test('the stream starts with the panel\'s own picture size and frames are drawn', async () => {
    const [start] = await waitSent(page, 'rd_start');
    const size = await page.locator('#screen-canvas').evaluate((el) => [el.clientWidth, el.clientHeight]);
    assert.deepEqual([start.w, start.h], size.map((v) => Math.round(v * 2)), 'CSS size at the device pixel ratio 2');
    assert.equal(start.zoom, 2);
    assert.equal(start.fps, 30, 'the default rate');
    assert.equal(start.follow_pointer, true);
    assert.equal(start.budget_kbps, 8000, 'the default budget: 8 Mbit/s');
    await waitFor(async () => (await frames()) >= 3, { timeout: 10000, what: 'three frames' });
    const [, , vw, vh] = await viewport();
    assert.equal(vw, 960, 'half the 1920-pixel screen at zoom 2');
    assert.equal(vh, 1080);
    // The picture really is on the canvas: it is not one flat colour.
    const spread = await page.locator('#screen-canvas').evaluate((el) => {
      const data = el.getContext('2d').getImageData(0, 0, el.width, el.height).data;
      let min = 255;
      let max = 0;
      for (let i = 0; i < data.length; i += 4 * 97) {
        min = Math.min(min, data[i]);
        max = Math.max(max, data[i]);
      }
      return max - min;
    });
    assert.ok(spread > 40, `pixel spread ${spread}`);
    await settled();
    // The whole picture is shown: as wide as the canvas, the screen's full
    // height in it, and bars above and below (the screen cannot fill an
    // upright canvas at this zoom).
    const [dx, dy, dw, dh] = await drawn();
    assert.ok(Math.abs(dx) < 0.01 && Math.abs(dw - size[0]) < 0.01, `drawn ${[dx, dy, dw, dh]} in ${size}`);
    assert.ok(dy > 0 && Math.abs(dy + dh / 2 - size[1] / 2) < 0.5 && dh < size[1], `centred bars: ${[dx, dy, dw, dh]}`);
    assert.ok(Math.abs(dw / dh - vw / vh) < 0.01, 'the picture keeps the viewport\'s shape');
    await screenshot(page, 'screen');
  });

  test('every corner of the monitor can be brought into view and tapped, and zoom 1 shows it all', async () => {
    // Tapping near an edge of the picture moves the pointer there, and the
    // view glides after it; a few taps reach each corner.
    const corners = [[0.0005, 0.0005, 0, 0], [0.9995, 0.0005, 1919, 0], [0.0005, 0.9995, 0, 1079], [0.9995, 0.9995, 1919, 1079]];
    for (const [u, v, cx, cy] of corners) {
      let warp = null;
      for (let step = 0; step < 6 && !(warp && warp.x === cx && warp.y === cy); step++) {
        await settled();
        mark = receiver.journal().length;
        await tap(page, [await pointAt(u, v)]);
        const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the click');
        warp = lines.find((l) => l.call === 'set_cursor_pos');
        await sleep(350); // no double tap with the next one
      }
      assert.deepEqual([warp.x, warp.y], [cx, cy], `corner ${cx},${cy} clicked`);
      const [vx, vy, vw, vh] = await settled();
      assert.ok(vx <= cx && cx < vx + vw && vy <= cy && cy < vy + vh, `corner in view ${[vx, vy, vw, vh]}`);
    }
    // Zoomed out all the way, the whole monitor is in one frame.
    for (let i = 0; i < 4; i++) await page.locator('#zoom-out').tap();
    await waitFor(async () => (await viewport()).join() === '0,0,1920,1080', { timeout: 5000, what: 'the whole monitor' });
    await screenshot(page, 'screen-zoom-1');
    for (let i = 0; i < 2; i++) await page.locator('#zoom-in').tap();
    await waitFor(async () => (await viewport())[2] === 960, { timeout: 5000, what: 'zoom 2 again' });
  });

  test('two quick taps on different spots click both, in order', async () => {
    for (const [first, second] of [[0.25, 0.75], [0.75, 0.25]]) {
      await settled();
      await sleep(350);
      mark = receiver.journal().length;
      page.sent.length = 0;
      const a = await pointAt(first, 0.5);
      const b = await pointAt(second, 0.5);
      await tap(page, [a]);
      await sleep(150);
      await tap(page, [b]);
      const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 4, 'two clicks');
      assert.deepEqual(buttonEvents(lines), ['LEFTDOWN', 'LEFTUP', 'LEFTDOWN', 'LEFTUP']);
      const clicks = await waitSent(page, 'rd_click', 2);
      assert.deepEqual(clicks.map((c) => c.x), [first, second], 'the first tap first');
      const warps = lines.filter((l) => l.call === 'set_cursor_pos');
      assert.equal(warps.length, 2);
      assert.ok(first < second ? warps[0].x < warps[1].x : warps[0].x > warps[1].x, 'each click where its tap was');
      assert.equal(sentOfType(page, 'rd_dblclick').length, 0);
    }
  });

  test('a tap clicks the PC at the point under the finger', async () => {
    const [vx, vy, vw, vh] = await settled();
    const u = 0.25;
    const v = 0.75;
    await tap(page, [await pointAt(u, v)]);
    const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the click');
    const warp = lines.find((l) => l.call === 'set_cursor_pos');
    assert.ok(Math.abs(warp.x - (vx + u * vw)) <= 2, `x ${warp.x}, expected ${vx + u * vw}`);
    assert.ok(Math.abs(warp.y - (vy + v * vh)) <= 2, `y ${warp.y}, expected ${vy + v * vh}`);
    assert.deepEqual(buttonEvents(lines), ['LEFTDOWN', 'LEFTUP']);
    assert.ok(lines.indexOf(warp) < lines.findIndex((l) => l.call === 'send_input'), 'moved before the click');
    assert.equal(sentOfType(page, 'rd_dblclick').length, 0);
    // The journal can show the click before the browser reports the frame sent.
    const [click] = (await waitSent(page, 'rd_click')).slice(-1);
    assert.deepEqual([click.vp_x, click.vp_y, click.vp_w, click.vp_h], [vx, vy, vw, vh], 'sent with the frame under the finger');
  });

  test('a tap while the view glides lands on the frame that was under the finger', async () => {
    await settled();
    const [, , vw] = await viewport();
    // The pointer jumps to the middle of the left half: the view glides there.
    await receiver.api('POST', '/api/monitors/warp/0', { token: await token(page) });
    await page.evaluate(() => { window.drawnViewports.length = 0; });
    await waitFor(async () => (await page.evaluate(() => window.drawnViewports.length)) >= 2, { what: 'the glide' });
    mark = receiver.journal().length;
    page.sent.length = 0;
    await tap(page, [await pointAt(0.5, 0.5)]);
    const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the click');
    const warp = lines.find((l) => l.call === 'set_cursor_pos');
    const [click] = await waitSent(page, 'rd_click');
    const shown = await page.evaluate(() => window.drawnViewports);
    assert.ok(shown.includes(`${click.vp_x},${click.vp_y},${click.vp_w},${click.vp_h}`), 'a frame the page drew');
    assert.equal(click.vp_w, vw);
    assert.equal(warp.x, Math.trunc(click.vp_x + click.x * click.vp_w));
    assert.equal(warp.y, Math.trunc(click.vp_y + click.y * click.vp_h));
  });

  test('a double tap double-clicks', async () => {
    await settled();
    const p = await pointAt(0.5, 0.5);
    await tap(page, [p]);
    await sleep(60);
    await tap(page, [p]);
    const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 4, 'the double click');
    assert.deepEqual(buttonEvents(lines), ['LEFTDOWN', 'LEFTUP', 'LEFTDOWN', 'LEFTUP']);
    assert.equal(lines.filter((l) => l.call === 'set_cursor_pos').length, 1, 'one double click, not two clicks');
    assert.equal((await waitSent(page, 'rd_dblclick')).length, 1);
  });

  test('holding a finger on the picture right-clicks there', async () => {
    await settled();
    await tap(page, [await pointAt(0.5, 0.25)], 800);
    const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the right click');
    assert.deepEqual(buttonEvents(lines), ['RIGHTDOWN', 'RIGHTUP']);
  });

  test('a pinch zooms in: rd_zoom is sent and the viewport shrinks', async () => {
    const clicks = sentOfType(page, 'rd_click').length;
    const box = await page.locator('#screen-canvas').boundingBox();
    await pinch(page, { x: box.x + box.width / 2, y: box.y + box.height / 2 }, 80, 2);
    const zooms = await waitSent(page, 'rd_zoom');
    const last = zooms[zooms.length - 1].zoom;
    assert.ok(last > 3 && last <= 4, `zoom ${last}`);
    assert.equal(await page.locator('#zoom-value').textContent(), `${last.toFixed(1)}×`);
    await waitFor(async () => (await viewport())[2] === Math.trunc(1920 / last), { timeout: 5000, what: 'the smaller viewport' });
    assert.equal(sentOfType(page, 'rd_click').length, clicks, 'a pinch clicks nothing');
  });

  test('the frame rate can be chosen: 15, 30 or 60 per second', async () => {
    const options = await page.locator('#stream-fps option').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(options, ['15', '30', '60']);
    page.sent.length = 0;
    await page.locator('#stream-fps').selectOption('60');
    const [start] = await waitSent(page, 'rd_start');
    assert.equal(start.fps, 60);
    await waitFor(() => receiver.logHas('fps=60)'), { what: 'the 60 fps stream' });
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('corvane.settings'))).streamFps, 60);
  });

  test('the data budget can be chosen and restarts the stream with it', async () => {
    const options = await page.locator('#stream-budget option').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(options, ['2000', '8000', '20000', '0']);
    page.sent.length = 0;
    await page.locator('#stream-budget').selectOption('2000');
    const [start] = await waitSent(page, 'rd_start');
    assert.equal(start.budget_kbps, 2000);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('corvane.settings'))).streamBudgetKbps, 2000);
    const count = await frames();
    await waitFor(async () => (await frames()) > count + 2, { what: 'frames within the smaller budget' });
    await page.locator('#stream-budget').selectOption('8000');
    await screenshot(page, 'screen-controls');
  });

  test('the view follows the pointer onto the second monitor, and taps land there', async () => {
    await receiver.api('POST', '/api/monitors/warp/1', { token: await token(page) });
    await waitFor(async () => (await page.locator('#screen-canvas').getAttribute('data-screen')) === '1280x1024',
      { what: 'the rd_config of the second monitor' });
    await waitFor(async () => (await viewport())[2] === Math.trunc(1280 / Number(await page.locator('#zoom-value').textContent().then((t) => parseFloat(t)))),
      { what: 'frames of the second monitor' });
    const [vx, vy, vw, vh] = await settled();
    await screenshot(page, 'screen-second-monitor');
    mark = receiver.journal().length;
    await tap(page, [await pointAt(0.5, 0.5)]);
    const lines = await waitJournal(receiver, mark, (l) => buttonEvents(l).length >= 2, 'the click');
    const warp = lines.find((l) => l.call === 'set_cursor_pos');
    assert.ok(Math.abs(warp.x - (1920 + vx + 0.5 * vw)) <= 2, `x ${warp.x}`);
    assert.ok(Math.abs(warp.y - (vy + 0.5 * vh)) <= 2, `y ${warp.y}`);
  });

  test('turned sideways, the picture takes the height and the controls a column beside it', async () => {
    page.sent.length = 0;
    await page.setViewportSize({ width: 844, height: 390 });
    const [start] = await waitSent(page, 'rd_start');
    const canvas = await page.locator('#screen-canvas').boundingBox();
    const panel = await page.locator('#panel-screen').boundingBox();
    assert.deepEqual([start.w, start.h], [Math.round(canvas.width * 2), Math.round(canvas.height * 2)], 'the new shape asked for');
    assert.equal(canvas.height, panel.height, 'the picture is as tall as the panel');
    assert.ok(canvas.width >= panel.width - 160, `picture ${canvas.width} of ${panel.width} wide`);
    for (const id of ['#zoom-in', '#zoom-out', '#stream-fps', '#stream-quality']) {
      const box = await page.locator(id).boundingBox();
      assert.ok(box.x >= canvas.x + canvas.width - 0.5 && box.y >= panel.y && box.y + box.height <= panel.y + panel.height + 0.5, `${id} beside the picture`);
    }
    await waitFor(async () => {
      const [, , vw, vh] = await viewport();
      return Math.abs(vh / vw - start.h / start.w) < 0.01;
    }, { timeout: 5000, what: 'frames of the sideways shape' });
    await settled();
    const [dx, dy, dw, dh] = await drawn();
    assert.ok(dx >= -0.01 && dy >= -0.01 && dw <= canvas.width + 0.01 && dh <= canvas.height + 0.01, 'shown whole');
    assert.ok(dw >= canvas.width - 2 && dh >= canvas.height - 2, `fills the canvas: ${[dx, dy, dw, dh]}`);
    await screenshot(page, 'screen-landscape');
    page.sent.length = 0;
    await page.setViewportSize({ width: 390, height: 844 });
    await waitSent(page, 'rd_start');
  });

  test('leaving the panel stops the stream', async () => {
    await openPanel(page, 'trackpad');
    await waitSent(page, 'rd_stop');
    await waitFor(() => receiver.logHas('Desktop streamer stopped'), { what: 'the receiver to stop streaming' });
    await sleep(300);
    const count = await frames();
    await sleep(600);
    assert.equal(await frames(), count, 'no frames drawn after the stop');
  });
});
