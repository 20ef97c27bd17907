// Game keys: a switch in the keyboard panel that sends its keys as physical
// keys (`scan: true`, the scan codes games read), and a small game pad of
// hold buttons, W A S D, the arrows and Space.
//
// A pad key goes down when a finger lands on it and up when that finger
// lifts, is cancelled or the page goes away; several fingers hold several
// keys at once. Nothing stays held: hiding the page, leaving the panel,
// switching game keys off or losing the connection lets every key go (the
// PC lets go of a dropped session's keys itself).
import { h, buzz } from './dom.js';

const PAD_KEYS = [
  // [key, label, accessible name, grid area]
  ['w', 'W', 'W', 'w'], ['a', 'A', 'A', 'a'], ['s', 'S', 'S', 's'], ['d', 'D', 'D', 'd'],
  ['up', '↑', 'Up', 'up'], ['left', '←', 'Left', 'left'], ['down', '↓', 'Down', 'down'], ['right', '→', 'Right', 'right'],
  ['space', 'Space', 'Space', 'space'],
];

export class GamePad {
  constructor({ connection }) {
    this.connection = connection;
    // Key name -> the pointers holding it.
    this.held = new Map();
    this.buttons = new Map();
    this.element = h('div', { class: 'game-pad', id: 'game-pad', role: 'group', 'aria-label': 'Game pad', hidden: true },
      PAD_KEYS.map(([key, label, aria, area]) => this._button(key, label, aria, area)));
    const letGo = () => this.releaseAll();
    document.addEventListener('visibilitychange', () => { if (document.visibilityState !== 'visible') letGo(); });
    window.addEventListener('pagehide', letGo);
    window.addEventListener('blur', letGo);
    connection.addEventListener('state', (event) => {
      // The session that saw the presses is gone, and with it what it held.
      if (event.detail.state !== 'open') this._forgetAll();
    });
  }

  get heldKeys() {
    return [...this.held.keys()];
  }

  show(visible) {
    if (!visible) this.releaseAll();
    this.element.hidden = !visible;
  }

  // Every held key up, on the PC too.
  releaseAll() {
    for (const key of [...this.held.keys()]) this._release(key);
  }

  _button(key, label, aria, area) {
    const el = h('button', {
      type: 'button', class: 'key pad-key', dataset: { key }, 'aria-label': aria, 'aria-pressed': 'false',
      style: `grid-area: ${area}`,
    }, label);
    el.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      // Keeps the finger's lift and cancel on this key wherever it slides.
      try { el.setPointerCapture(e.pointerId); } catch { /* not capturable */ }
      this._press(key, e.pointerId);
    });
    const lift = (e) => this._lift(key, e.pointerId);
    el.addEventListener('pointerup', lift);
    el.addEventListener('pointercancel', lift);
    el.addEventListener('lostpointercapture', lift);
    el.addEventListener('contextmenu', (e) => e.preventDefault());
    // No click follows a finger's lift: the pad may be gone by then, and
    // the click would land on whatever moved under the finger.
    el.addEventListener('touchstart', (e) => e.preventDefault(), { passive: false });
    this.buttons.set(key, el);
    return el;
  }

  _press(key, pointer) {
    const pointers = this.held.get(key);
    if (pointers) {
      pointers.add(pointer);
      return;
    }
    this.held.set(key, new Set([pointer]));
    this.connection.send({ t: 'keydown', key, scan: true });
    this._show(key, true);
    buzz();
  }

  _lift(key, pointer) {
    const pointers = this.held.get(key);
    if (!pointers || !pointers.delete(pointer)) return;
    if (pointers.size === 0) this._release(key);
  }

  _release(key) {
    if (!this.held.delete(key)) return;
    this.connection.send({ t: 'keyup', key, scan: true });
    this._show(key, false);
  }

  _forgetAll() {
    for (const key of this.held.keys()) this._show(key, false);
    this.held.clear();
  }

  _show(key, down) {
    const el = this.buttons.get(key);
    el.setAttribute('aria-pressed', down ? 'true' : 'false');
    el.classList.toggle('held', down);
  }
}

// The "Game keys" switch and the pad it shows. `enabled` tells the keyboard
// panel to send its own keys with `scan: true` too.
export function createGameKeys({ connection, settings, saveSettings }) {
  const pad = new GamePad({ connection });
  const toggle = h('input', { type: 'checkbox', id: 'game-keys', role: 'switch', checked: settings.gameKeys });
  const row = h('label', { class: 'switch-row game-keys' },
    h('span', {}, 'Game keys (physical keys for games)'), toggle);
  const state = {
    row,
    pad,
    get enabled() { return toggle.checked; },
  };
  toggle.addEventListener('change', () => {
    settings.gameKeys = toggle.checked;
    saveSettings();
    pad.show(toggle.checked);
  });
  pad.show(toggle.checked);
  return state;
}
