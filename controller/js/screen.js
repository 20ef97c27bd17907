// The screen panel: a live view of the PC screen around the pointer, on
// whichever monitor the pointer is (rd_start's follow_pointer; a new
// rd_config may come at any time). rd_start asks for frames of the panel's
// own picture size at the chosen rate; each binary frame (16-byte header +
// JPEG) is drawn whole, letterboxed where its shape differs from the
// canvas's. Tap sends rd_click, double tap
// rd_dblclick, a long press a right click, each with the header of the
// frame that was under the finger; a pinch sends rd_zoom. The stream stops
// whenever the panel or the page is hidden.
import { h, buzz, claimTouches } from './dom.js';
import { icon } from './icons.js';
import { decodeFrame, containRect, clampZoom } from './frame.js';

export const FPS_CHOICES = [15, 30, 60];
// The stream's bandwidth budget in kbit/s (0: none). Within it the receiver
// lowers the picture quality first and the frame rate only after that.
export const BUDGET_CHOICES = [[2000, '2 Mb/s'], [8000, '8 Mb/s'], [20000, '20 Mb/s'], [0, 'No limit']];
const DOUBLE_TAP_MS = 300;
const TAP_MAX_MS = 300;
const TAP_SLOP_PX = 10;
const DOUBLE_TAP_RADIUS_PX = 40;
const LONG_PRESS_MS = 600;
const MAX_PIXEL_RATIO = 2;
const RESIZE_SETTLE_MS = 150;

// createImageBitmap where the browser has it; an <img> elsewhere.
async function decodeJpeg(bytes) {
  const blob = new Blob([bytes], { type: 'image/jpeg' });
  if (typeof createImageBitmap === 'function') return createImageBitmap(blob);
  const url = URL.createObjectURL(blob);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function createScreenPanel({ connection, settings, saveSettings }) {
  const canvas = h('canvas', { id: 'screen-canvas', class: 'screen-canvas', 'aria-label': 'PC screen' });
  const overlay = h('p', { class: 'screen-status', id: 'screen-status' }, 'Open this panel to see the PC screen.');
  const zoomLabel = h('output', { id: 'zoom-value' }, '2.0×');
  const quality = h('select', { id: 'stream-quality', 'aria-label': 'Picture quality' },
    [[40, 'Fast'], [70, 'Balanced'], [85, 'Sharp']].map(([q, label]) =>
      h('option', { value: String(q), selected: settings.streamQuality === q }, label)));
  const fps = h('select', { id: 'stream-fps', 'aria-label': 'Frames per second' },
    FPS_CHOICES.map((f) => h('option', { value: String(f), selected: settings.streamFps === f }, `${f} fps`)));
  const budget = h('select', { id: 'stream-budget', 'aria-label': 'Data per second' },
    BUDGET_CHOICES.map(([kbps, label]) => h('option', { value: String(kbps), selected: settings.streamBudgetKbps === kbps }, label)));
  const ctx = canvas.getContext('2d');

  let visible = false;
  let streaming = false;
  let zoom = 2;
  let sentZoom = 2;
  let sentSize = { w: 0, h: 0 }; // the picture size of the last rd_start
  let screenW = 0;
  let screenH = 0;
  let askedSizeAgain = false;
  let frame = null;      // header of the frame on the canvas
  let drawn = null;      // where it was drawn, in CSS pixels
  let frames = 0;
  let arrivals = 0;      // binary frames received since the last rd_start
  let decoding = false;
  let waiting = null;    // the newest frame that arrived while decoding

  function pictureSize() {
    const rect = canvas.getBoundingClientRect();
    const ratio = Math.min(MAX_PIXEL_RATIO, window.devicePixelRatio || 1);
    return { cssW: rect.width, cssH: rect.height, w: Math.round(rect.width * ratio), h: Math.round(rect.height * ratio) };
  }

  function start() {
    const size = pictureSize();
    if (size.w <= 0 || size.h <= 0) return;
    streaming = connection.send({
      t: 'rd_start', zoom, quality: settings.streamQuality, fps: settings.streamFps, w: size.w, h: size.h, follow_pointer: true,
      budget_kbps: settings.streamBudgetKbps,
    });
    sentZoom = zoom;
    sentSize = { w: size.w, h: size.h };
    arrivals = 0;
    if (streaming && frames === 0) overlay.textContent = 'Waiting for the first picture…';
    overlay.hidden = frames > 0 && streaming;
  }

  function stop() {
    if (streaming) connection.send({ t: 'rd_stop' });
    streaming = false;
  }

  function update() {
    const want = visible && document.visibilityState === 'visible' && connection.isOpen;
    if (want && !streaming) start();
    else if (!want && streaming) stop();
    if (!connection.isOpen) {
      streaming = false;
      overlay.textContent = 'Not connected to the PC.';
      overlay.hidden = !visible;
    }
  }

  function setZoom(value) {
    // Kept to what is sent, so taps are mapped with the receiver's zoom.
    zoom = Math.round(clampZoom(value) * 100) / 100;
    zoomLabel.textContent = `${zoom.toFixed(1)}×`;
  }

  let zoomFrame = false;
  function sendZoomSoon() {
    if (zoomFrame) return;
    zoomFrame = true;
    requestAnimationFrame(() => {
      zoomFrame = false;
      if (Math.abs(zoom - sentZoom) < 0.01) return;
      sentZoom = zoom;
      connection.send({ t: 'rd_zoom', zoom });
    });
  }

  async function show(next) {
    decoding = true;
    try {
      const bitmap = await decodeJpeg(next.jpeg);
      const { cssW, cssH } = pictureSize();
      // The canvas holds as many pixels as the picture asked for, no more.
      const ratio = Math.min(MAX_PIXEL_RATIO, window.devicePixelRatio || 1);
      const pw = Math.round(cssW * ratio);
      const ph = Math.round(cssH * ratio);
      if (canvas.width !== pw || canvas.height !== ph) {
        canvas.width = pw;
        canvas.height = ph;
      }
      // The whole picture, letterboxed where its shape differs from the
      // canvas's; the bars are cleared so no earlier frame shows in them.
      drawn = containRect(cssW, cssH, bitmap.width, bitmap.height);
      if (drawn.width < cssW - 0.5 || drawn.height < cssH - 0.5) ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(bitmap, drawn.x * ratio, drawn.y * ratio, drawn.width * ratio, drawn.height * ratio);
      bitmap.close?.();
      frame = { x: next.x, y: next.y, width: next.width, height: next.height };
      frames += 1;
      canvas.dataset.frames = String(frames);
      canvas.dataset.viewport = `${frame.x},${frame.y},${frame.width},${frame.height}`;
      canvas.dataset.drawn = `${drawn.x},${drawn.y},${drawn.width},${drawn.height}`;
      // For measuring: which frame of the stream this is, and how long it
      // took from arrival to the canvas.
      canvas.dataset.seq = String(next.seq);
      canvas.dataset.age = String(Math.round(performance.now() - next.arrived));
      overlay.hidden = true;
      // The first stream of a receiver may answer before it knows the
      // screen size; a second start learns it without waiting.
      if (screenW === 0 && !askedSizeAgain && streaming) {
        askedSizeAgain = true;
        start();
      }
    } catch {
      // A frame that does not decode is skipped; the next one follows.
    } finally {
      decoding = false;
    }
    if (waiting) {
      const later = waiting;
      waiting = null;
      show(later);
    }
  }

  connection.addEventListener('frame', (event) => {
    if (!streaming) return;
    const next = decodeFrame(event.detail);
    if (!next) return;
    arrivals += 1;
    next.seq = arrivals;
    next.arrived = performance.now();
    if (decoding) waiting = next;
    else show(next);
  });

  connection.addEventListener('message', (event) => {
    const m = event.detail;
    if (m.t === 'rd_config') {
      screenW = Number(m.screenW) || 0;
      screenH = Number(m.screenH) || 0;
      canvas.dataset.screen = `${screenW}x${screenH}`;
    }
  });
  connection.addEventListener('state', () => update());
  document.addEventListener('visibilitychange', () => update());
  // A turned phone (or any change of the panel's size) asks for pictures of
  // the new shape once the layout has settled.
  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (!streaming) return;
      const size = pictureSize();
      if (size.w > 0 && size.h > 0 && (size.w !== sentSize.w || size.h !== sentSize.h)) start();
    }, RESIZE_SETTLE_MS);
  });

  // Taps, double taps, long presses and pinches on the picture.
  const touches = new Map();
  let pinch = null;
  let tap = null;        // the current single touch
  let pendingTap = null; // a finished tap waiting to see whether a second follows

  // The tap at a client point as fractions of the frame drawn there, with
  // that frame's header; null off the picture.
  function streamPoint(clientX, clientY, under = frame) {
    if (!under || !drawn || drawn.width <= 0) return null;
    const rect = canvas.getBoundingClientRect();
    const u = (clientX - rect.left - drawn.x) / drawn.width;
    const v = (clientY - rect.top - drawn.y) / drawn.height;
    if (u < 0 || u > 1 || v < 0 || v > 1) return null;
    const round = (f) => Math.round(f * 10000) / 10000;
    return { x: round(u), y: round(v), vp_x: under.x, vp_y: under.y, vp_w: under.width, vp_h: under.height };
  }

  function click(t, point, btn = 'left') {
    buzz();
    connection.send({ t, ...point, btn });
  }

  claimTouches(canvas);
  canvas.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    try { canvas.setPointerCapture(e.pointerId); } catch { /* synthetic pointer */ }
    touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (touches.size === 1) {
      // The frame under the finger is the one on the canvas as it lands.
      tap = { id: e.pointerId, x: e.clientX, y: e.clientY, t: e.timeStamp, long: false, frame };
      tap.timer = setTimeout(() => {
        const point = tap && streamPoint(tap.x, tap.y, tap.frame);
        if (!point) return;
        tap.long = true;
        click('rd_click', point, 'right');
      }, LONG_PRESS_MS);
    } else if (touches.size === 2) {
      if (tap) clearTimeout(tap.timer);
      tap = null;
      const [a, b] = [...touches.values()];
      pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y) || 1, zoom };
    }
  });

  canvas.addEventListener('pointermove', (e) => {
    if (!touches.has(e.pointerId)) return;
    touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pinch && touches.size === 2) {
      const [a, b] = [...touches.values()];
      setZoom(pinch.zoom * (Math.hypot(a.x - b.x, a.y - b.y) / pinch.distance));
      sendZoomSoon();
    } else if (tap && Math.hypot(e.clientX - tap.x, e.clientY - tap.y) > TAP_SLOP_PX) {
      clearTimeout(tap.timer);
      tap = null;
    }
  });

  const release = (e) => {
    if (!touches.delete(e.pointerId)) return;
    if (touches.size < 2) pinch = null;
    if (!tap || tap.id !== e.pointerId) return;
    const done = tap;
    tap = null;
    clearTimeout(done.timer);
    if (done.long || e.type === 'pointercancel' || e.timeStamp - done.t > TAP_MAX_MS) return;
    const point = streamPoint(done.x, done.y, done.frame);
    if (!point) return;
    if (pendingTap && e.timeStamp - pendingTap.t <= DOUBLE_TAP_MS && Math.hypot(done.x - pendingTap.x, done.y - pendingTap.y) <= DOUBLE_TAP_RADIUS_PX) {
      clearTimeout(pendingTap.timer);
      const first = pendingTap.point;
      pendingTap = null;
      click('rd_dblclick', first);
      return;
    }
    if (pendingTap) {
      // A second tap that is no double tap: the first one is a click of its
      // own, sent now, before this one.
      clearTimeout(pendingTap.timer);
      const earlier = pendingTap.point;
      pendingTap = null;
      click('rd_click', earlier);
    }
    pendingTap = {
      x: done.x, y: done.y, t: e.timeStamp, point,
      timer: setTimeout(() => { pendingTap = null; click('rd_click', point); }, DOUBLE_TAP_MS),
    };
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  quality.addEventListener('change', () => {
    settings.streamQuality = Number(quality.value);
    saveSettings();
    if (streaming) start();
  });
  budget.addEventListener('change', () => {
    settings.streamBudgetKbps = Number(budget.value);
    saveSettings();
    if (streaming) start();
  });
  fps.addEventListener('change', () => {
    settings.streamFps = Number(fps.value);
    saveSettings();
    if (streaming) start();
  });

  const zoomBy = (step) => {
    setZoom(Math.round((zoom + step) * 2) / 2);
    sendZoomSoon();
  };

  const element = h('section', { class: 'panel panel-screen', dataset: { panel: 'screen' } },
    h('div', { class: 'screen-view' }, canvas, overlay),
    h('div', { class: 'screen-controls' },
      h('button', { type: 'button', class: 'icon-button', id: 'zoom-out', 'aria-label': 'Zoom out', onclick: () => zoomBy(-0.5) }, icon('minus')),
      zoomLabel,
      h('button', { type: 'button', class: 'icon-button', id: 'zoom-in', 'aria-label': 'Zoom in', onclick: () => zoomBy(0.5) }, icon('plus')),
      h('span', { class: 'stream-choices' }, fps, quality, budget)),
    h('p', { class: 'hint' }, 'Tap to click, double-tap to double-click, hold for a right click, pinch to zoom.'));

  return {
    element,
    onShow() { visible = true; update(); },
    onHide() { visible = false; update(); },
  };
}
