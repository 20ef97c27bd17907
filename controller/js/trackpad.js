// The trackpad panel: the touch surface, a scroll strip, the two mouse
// buttons and the pointer speed. Motion and wheel go out as they arrive
// (motion as move_batch with a rising seq); only what comes faster than the
// receiver's tick is gathered into one message. Buttons go out at once,
// after any motion still waiting.
import { h, claimTouches } from './dom.js';
import { TrackpadGestures, SCROLL_UNITS_PER_PX } from './gestures.js';

const round2 = (v) => Math.round(v * 100) / 100;

// The receiver injects movement once per 8 ms tick: sending more often
// than that gains nothing.
export const SEND_INTERVAL_MS = 8;

export class Outbox {
  constructor(send, { now = () => performance.now(), later = (fn, ms) => setTimeout(fn, ms) } = {}) {
    this.send = send;
    this.now = now;
    this.later = later;
    this.moves = [];
    this.wheel = [0, 0];
    this.seq = 0;
    this.scheduled = false;
    this.lastSent = -Infinity;
  }

  move(dx, dy) {
    this.moves.push([round2(dx), round2(dy)]);
    this._soon();
  }

  scroll(dx, dy) {
    this.wheel[0] += dx;
    this.wheel[1] += dy;
    this._soon();
  }

  button(t, btn) {
    this.flush();
    this.send({ t, btn });
  }

  flush() {
    const moves = this.moves.filter(([dx, dy]) => dx !== 0 || dy !== 0);
    this.moves = [];
    if (moves.length > 0) {
      this.seq += 1;
      this.send({ t: 'move_batch', moves, seq: this.seq });
    }
    const [dx, dy] = this.wheel.map(round2);
    this.wheel = [0, 0];
    if (dx !== 0 || dy !== 0) this.send({ t: 'scroll', dx, dy });
    if (moves.length > 0 || dx !== 0 || dy !== 0) this.lastSent = this.now();
  }

  // At once when the last send is a tick or more ago; otherwise what comes
  // in the meantime waits for the tick and goes out together.
  _soon() {
    if (this.scheduled) return;
    const wait = this.lastSent + SEND_INTERVAL_MS - this.now();
    if (wait <= 0) {
      this.flush();
      return;
    }
    this.scheduled = true;
    this.later(() => {
      this.scheduled = false;
      this.flush();
    }, wait);
  }
}

export function createTrackpadPanel({ connection, settings, saveSettings }) {
  const outbox = new Outbox((message) => connection.send(message));
  const gestures = new TrackpadGestures({
    move: (dx, dy) => outbox.move(dx, dy),
    scroll: (dx, dy) => outbox.scroll(dx, dy),
    click: (btn) => outbox.button('click', btn),
    dblclick: (btn) => outbox.button('dblclick', btn),
    down: (btn) => outbox.button('btndown', btn),
    up: (btn) => outbox.button('btnup', btn),
  }, settings);

  const pad = h('div', { class: 'pad', id: 'pad', 'aria-label': 'Trackpad' },
    h('p', { class: 'pad-hint' }, 'Slide to move · tap to click', h('br'), 'two fingers: scroll or right-click', h('br'), 'tap then slide to drag'));
  // A neutral grip: which way the page goes depends on the scroll setting.
  const strip = h('div', { class: 'scroll-strip', id: 'scroll-strip', 'aria-label': 'Scroll strip' },
    h('span', { class: 'grip', 'aria-hidden': 'true' }));

  claimTouches(pad);
  claimTouches(strip);
  pad.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    try { pad.setPointerCapture(e.pointerId); } catch { /* synthetic pointer */ }
    gestures.down(e.pointerId, e.clientX, e.clientY, e.timeStamp);
    pad.classList.add('touching');
  });
  pad.addEventListener('pointermove', (e) => gestures.move(e.pointerId, e.clientX, e.clientY, e.timeStamp));
  const end = (e) => {
    gestures.up(e.pointerId, e.clientX, e.clientY, e.timeStamp);
    if (!gestures.active) pad.classList.remove('touching');
  };
  pad.addEventListener('pointerup', end);
  pad.addEventListener('pointercancel', (e) => {
    gestures.cancel(e.pointerId);
    if (!gestures.active) pad.classList.remove('touching');
  });
  pad.addEventListener('contextmenu', (e) => e.preventDefault());

  let stripY = null;
  strip.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    try { strip.setPointerCapture(e.pointerId); } catch { /* synthetic pointer */ }
    stripY = e.clientY;
    strip.classList.add('touching');
  });
  strip.addEventListener('pointermove', (e) => {
    if (stripY === null) return;
    const dy = e.clientY - stripY;
    stripY = e.clientY;
    const k = SCROLL_UNITS_PER_PX * settings.scrollSpeed * (settings.naturalScroll ? 1 : -1);
    outbox.scroll(0, dy * k);
  });
  const stripEnd = () => {
    stripY = null;
    strip.classList.remove('touching');
  };
  strip.addEventListener('pointerup', stripEnd);
  strip.addEventListener('pointercancel', stripEnd);

  // Held buttons: press and release follow the finger, so a button can be
  // held while the other hand drags on the pad.
  const mouseButton = (btn, label) => {
    const el = h('button', { type: 'button', class: 'mouse-button', id: `button-${btn}`, 'aria-label': `${label} button` }, label);
    let held = false;
    claimTouches(el);
    el.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      held = true;
      el.classList.add('pressed');
      outbox.button('btndown', btn);
    });
    const release = () => {
      if (!held) return;
      held = false;
      el.classList.remove('pressed');
      outbox.button('btnup', btn);
    };
    el.addEventListener('pointerup', release);
    el.addEventListener('pointercancel', release);
    el.addEventListener('pointerleave', release);
    el.addEventListener('contextmenu', (e) => e.preventDefault());
    return el;
  };

  const speedValue = h('output', { id: 'speed-value' }, `${settings.sensitivity.toFixed(1)}×`);
  const speed = h('input', {
    type: 'range', id: 'speed', min: '0.5', max: '4', step: '0.1', value: String(settings.sensitivity),
    'aria-label': 'Pointer speed',
  });
  speed.addEventListener('input', () => {
    settings.sensitivity = Number(speed.value);
    speedValue.textContent = `${settings.sensitivity.toFixed(1)}×`;
    gestures.setOptions({ sensitivity: settings.sensitivity });
    saveSettings();
  });

  const element = h('section', { class: 'panel panel-trackpad', dataset: { panel: 'trackpad' } },
    h('div', { class: 'pad-row' }, pad, strip),
    h('div', { class: 'pad-buttons' }, mouseButton('left', 'Left'), mouseButton('right', 'Right')),
    h('label', { class: 'slider-row' }, h('span', {}, 'Pointer speed'), speed, speedValue));

  return {
    element,
    applySettings() {
      gestures.setOptions({ sensitivity: settings.sensitivity, scrollSpeed: settings.scrollSpeed, naturalScroll: settings.naturalScroll });
      speed.value = String(settings.sensitivity);
      speedValue.textContent = `${settings.sensitivity.toFixed(1)}×`;
    },
  };
}
