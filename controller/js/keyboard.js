// The keyboard panel: a typing field for the phone's own keyboard, a row of
// special keys and sticky modifiers.
//
// Soft keyboards report keyCode 229 / "Unidentified" on keydown and hand
// over whole words, corrections and compositions, so what was typed is read
// from the field's text after each input event (textChange), never from key
// codes. Enter and Backspace on an empty field produce no text change and are
// caught as keydown or beforeinput instead.
import { h, buzz } from './dom.js';
import { createClipboardSection } from './clipboard.js';
import { icon } from './icons.js';
import { textChange } from './text_diff.js';
import { createGameKeys } from './gamepad.js';

const MODIFIERS = [
  ['ctrl', 'Ctrl'],
  ['alt', 'Alt'],
  ['shift', 'Shift'],
  ['win', 'Win'],
];

const SPECIAL_KEYS = [
  ['esc', 'Esc'], ['tab', 'Tab'], ['up', '↑', 'Up'], ['delete', 'Del', 'Delete'],
  ['home', 'Home'], ['left', '←', 'Left'], ['down', '↓', 'Down'], ['right', '→', 'Right'],
  ['end', 'End'], ['pageup', 'PgUp', 'Page up'], ['pagedown', 'PgDn', 'Page down'], ['backspace', '⌫', 'Backspace'],
];

// Keys of a hardware keyboard that type no text, by their KeyboardEvent.key.
const HARDWARE_KEYS = {
  Escape: 'esc', Tab: 'tab', ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
  Home: 'home', End: 'end', PageUp: 'pageup', PageDown: 'pagedown', Insert: 'insert',
  F1: 'f1', F2: 'f2', F3: 'f3', F4: 'f4', F5: 'f5', F6: 'f6', F7: 'f7', F8: 'f8', F9: 'f9', F10: 'f10', F11: 'f11', F12: 'f12',
};

const FIELD_RESET_LENGTH = 400;
const LOCK_TAP_MS = 400;

export class StickyModifiers {
  constructor(onChange = () => {}) {
    this.state = new Map(MODIFIERS.map(([name]) => [name, 'off']));
    this.changedAt = new Map();
    this.onChange = onChange;
  }

  // off -> once; once tapped again quickly -> locked; otherwise -> off.
  tap(name, now = Date.now()) {
    const current = this.state.get(name);
    let next = 'off';
    if (current === 'off') next = 'once';
    else if (current === 'once' && now - (this.changedAt.get(name) || 0) <= LOCK_TAP_MS) next = 'locked';
    this.state.set(name, next);
    this.changedAt.set(name, now);
    this.onChange();
  }

  active() {
    return MODIFIERS.map(([name]) => name).filter((name) => this.state.get(name) !== 'off');
  }

  // The held modifiers for one key; one-shot ones are released afterwards.
  consume() {
    const held = this.active();
    let changed = false;
    for (const name of held) {
      if (this.state.get(name) === 'once') {
        this.state.set(name, 'off');
        changed = true;
      }
    }
    if (changed) this.onChange();
    return held;
  }
}

export function createKeyboardPanel({ connection, settings, saveSettings }) {
  const buttons = new Map();
  const modifiers = new StickyModifiers(() => {
    for (const [name, el] of buttons) {
      const state = modifiers.state.get(name);
      el.setAttribute('aria-pressed', state === 'off' ? 'false' : 'true');
      el.dataset.state = state;
    }
  });

  const game = createGameKeys({ connection, settings, saveSettings });
  // With game keys on, keys go as physical keys; text is text either way.
  const send = (message) => connection.send(game.enabled && message.t !== 'type' ? { ...message, scan: true } : message);

  function pressKey(key) {
    const held = modifiers.consume();
    if (held.length > 0) send({ t: 'keycombo', keys: [...held, key] });
    else send({ t: 'keypress', key });
  }

  // Text as typing, its line breaks as Enter; returns whether a shortcut
  // took its first character.
  function typeText(text) {
    if (!text) return false;
    if (text.includes('\n')) {
      let combo = false;
      text.split(/\r?\n/).forEach((part, i) => {
        if (i > 0) pressKey('enter');
        combo = typeText(part) || combo;
      });
      return combo;
    }
    if (modifiers.active().length > 0) {
      const [first, ...rest] = Array.from(text);
      pressKey(first);
      if (rest.length > 0) send({ t: 'type', text: rest.join('') });
      return true;
    }
    send({ t: 'type', text });
    return false;
  }

  const field = h('textarea', {
    id: 'type-field', class: 'type-field', rows: '3',
    placeholder: 'Tap here and type. Text goes straight to the PC.',
    autocapitalize: 'off', autocomplete: 'off', autocorrect: 'off', spellcheck: 'false',
    enterkeyhint: 'enter', 'aria-label': 'Text to type on the PC',
  });
  let last = '';
  let composing = false;

  function resetField() {
    field.value = '';
    last = '';
  }

  function atStart() {
    return field.value === '' || (field.selectionStart === 0 && field.selectionEnd === 0);
  }

  function atEnd() {
    return field.selectionStart === field.value.length && field.selectionEnd === field.value.length;
  }

  field.addEventListener('compositionstart', () => { composing = true; });
  field.addEventListener('compositionend', () => { composing = false; });

  field.addEventListener('keydown', (e) => {
    if (e.isComposing || e.keyCode === 229 || e.key === 'Unidentified' || e.key === 'Process') return;
    if (e.key === 'Enter') {
      e.preventDefault();
      pressKey('enter');
      resetField();
    } else if (e.key === 'Backspace' && atStart()) {
      e.preventDefault();
      pressKey('backspace');
    } else if (e.key === 'Delete' && atEnd()) {
      e.preventDefault();
      pressKey('delete');
    } else if (HARDWARE_KEYS[e.key]) {
      e.preventDefault();
      pressKey(HARDWARE_KEYS[e.key]);
    } else if ((e.ctrlKey || e.metaKey || e.altKey) && e.key.length === 1) {
      // A shortcut typed on a hardware keyboard.
      e.preventDefault();
      const keys = [];
      if (e.ctrlKey) keys.push('ctrl');
      if (e.altKey) keys.push('alt');
      if (e.shiftKey) keys.push('shift');
      if (e.metaKey) keys.push('win');
      send({ t: 'keycombo', keys: [...keys, e.key.toLowerCase()] });
    }
  });

  field.addEventListener('beforeinput', (e) => {
    switch (e.inputType) {
      case 'insertLineBreak':
      case 'insertParagraph':
        e.preventDefault();
        pressKey('enter');
        resetField();
        break;
      case 'deleteContentBackward':
        if (atStart()) {
          e.preventDefault();
          pressKey('backspace');
        }
        break;
      case 'deleteContentForward':
        if (atEnd()) {
          e.preventDefault();
          pressKey('delete');
        }
        break;
      default:
        break;
    }
  });

  field.addEventListener('input', () => {
    const change = textChange(last, field.value);
    last = field.value;
    for (let i = 0; i < change.erase; i++) send({ t: 'keypress', key: 'backspace' });
    const combo = typeText(change.insert);
    // A character used in a shortcut is not text on the PC, so the field
    // forgets it; a long field is emptied to keep the comparison short.
    if (!composing && (combo || change.insert.includes('\n') || field.value.length > FIELD_RESET_LENGTH)) resetField();
  });

  const modifierRow = h('div', { class: 'key-row modifiers', role: 'group', 'aria-label': 'Modifiers' },
    MODIFIERS.map(([name, label]) => {
      const el = h('button', {
        type: 'button', class: 'key modifier', id: `mod-${name}`, 'aria-pressed': 'false', dataset: { state: 'off' },
        onclick: () => { modifiers.tap(name); buzz(); },
      }, label);
      buttons.set(name, el);
      return el;
    }));

  const keyButton = ([key, label, aria]) => h('button', {
    type: 'button', class: 'key special', dataset: { key }, 'aria-label': aria || label,
    onclick: () => { pressKey(key); buzz(); },
  }, label);

  const specials = h('div', { class: 'key-grid', role: 'group', 'aria-label': 'Special keys' }, SPECIAL_KEYS.map(keyButton));
  const enter = h('button', {
    type: 'button', class: 'key special wide', dataset: { key: 'enter' }, 'aria-label': 'Enter',
    onclick: () => { pressKey('enter'); buzz(); },
  }, icon('enter'), h('span', {}, 'Enter'));
  const space = h('button', {
    type: 'button', class: 'key special wide', dataset: { key: 'space' }, 'aria-label': 'Space',
    onclick: () => { pressKey('space'); buzz(); },
  }, 'Space');
  const fkeys = h('div', { class: 'key-row fkeys', role: 'group', 'aria-label': 'Function keys' },
    Array.from({ length: 12 }, (_, i) => keyButton([`f${i + 1}`, `F${i + 1}`])));

  const element = h('section', { class: 'panel panel-keyboard', dataset: { panel: 'keyboard' } },
    game.row,
    game.pad.element,
    field,
    modifierRow,
    specials,
    h('div', { class: 'key-row' }, space, enter),
    h('p', { class: 'section-title' }, 'Function keys'),
    fkeys,
    h('p', { class: 'hint' }, 'Ctrl, Alt, Shift and Win apply to the next key. Tap twice to keep one held.'),
    createClipboardSection({ connection }).element);

  return { element, modifiers, onHide: () => game.pad.releaseAll() };
}
