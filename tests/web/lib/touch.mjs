// Touch gestures through the DevTools protocol, which, unlike a page's own
// synthetic events, go through the browser's real touch and pointer path
// with several fingers at once.
import { setTimeout as sleep } from 'node:timers/promises';

export async function touch(page, type, points) {
  await page.cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: points.map((p, i) => ({ x: p.x, y: p.y, id: p.id ?? i, radiusX: 4, radiusY: 4, force: 1 })),
  });
}

export async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  if (!box) throw new Error(`${selector} is not visible`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

// Fingers move together from their start points by (dx, dy) in `steps`
// steps, `stepMs` apart. Each finger is {x, y}.
export async function drag(page, fingers, dx, dy, { steps = 12, stepMs = 16, hold = true } = {}) {
  await touch(page, 'touchStart', fingers);
  for (let i = 1; i <= steps; i++) {
    await sleep(stepMs);
    await touch(page, 'touchMove', fingers.map((f) => ({ x: f.x + (dx * i) / steps, y: f.y + (dy * i) / steps })));
  }
  if (hold) await sleep(stepMs);
  await touch(page, 'touchEnd', []);
}

export async function tap(page, fingers, holdMs = 40) {
  await touch(page, 'touchStart', fingers);
  await sleep(holdMs);
  await touch(page, 'touchEnd', []);
}

// Two fingers moving apart (factor > 1) or together around a centre.
export async function pinch(page, c, startGap, factor, { steps = 10, stepMs = 16 } = {}) {
  const at = (gap) => [{ x: c.x - gap / 2, y: c.y }, { x: c.x + gap / 2, y: c.y }];
  await touch(page, 'touchStart', at(startGap));
  for (let i = 1; i <= steps; i++) {
    await sleep(stepMs);
    await touch(page, 'touchMove', at(startGap * (1 + ((factor - 1) * i) / steps)));
  }
  await touch(page, 'touchEnd', []);
}
