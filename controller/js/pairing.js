// The pairing screen: six digits from an on-screen number pad (or a hardware
// keyboard), exchanged for a token at /api/pair/confirm.
import { h, clear } from './dom.js';
import { icon } from './icons.js';

export const CODE_LENGTH = 6;

export class PairingScreen {
  constructor({ root, api, deviceName, onPaired }) {
    this.root = root;
    this.api = api;
    this.deviceName = deviceName;
    this.onPaired = onPaired;
    this.code = '';
    this.busy = false;
    this.boxes = root.querySelector('#code-boxes');
    this.message = root.querySelector('#pair-message');
    this.keypad = root.querySelector('#keypad');
    this._buildKeypad();
    this._onKey = (event) => {
      if (this.root.hidden) return;
      if (/^[0-9]$/.test(event.key)) this.press(event.key);
      else if (event.key === 'Backspace') this.press('back');
      else if (event.key === 'Enter') this.submit();
      else return;
      event.preventDefault();
    };
    document.addEventListener('keydown', this._onKey);
    this._render();
  }

  show(message = '', kind = 'error', code = '') {
    this.code = code.replace(/\D/g, '').slice(0, CODE_LENGTH);
    this.setMessage(message, kind);
    this.root.hidden = false;
    this._render();
  }

  hide() {
    this.root.hidden = true;
  }

  setMessage(text, kind = 'error') {
    this.message.textContent = text;
    this.message.className = `pair-message ${text ? kind : ''}`.trim();
  }

  press(key) {
    if (this.busy) return;
    if (key === 'back') {
      this.code = this.code.slice(0, -1);
    } else if (key === 'clear') {
      this.code = '';
    } else if (this.code.length < CODE_LENGTH) {
      this.code += key;
      if (this.code.length === 1) this.setMessage('');
    }
    this._render();
    if (this.code.length === CODE_LENGTH) this.submit();
  }

  async submit(code = this.code) {
    if (this.busy) return false;
    if (!/^\d{6}$/.test(code)) {
      this.setMessage('The code has six digits.');
      return false;
    }
    this.busy = true;
    this.root.classList.add('busy');
    this.setMessage('Pairing…', 'info');
    try {
      const reply = await this.api.confirmPairing(code, this.deviceName);
      if (!reply || typeof reply.token !== 'string' || !reply.token) throw new Error('no token');
      this.setMessage('');
      this.code = '';
      this._render();
      this.onPaired(reply.token);
      return true;
    } catch (error) {
      this.code = '';
      this._render();
      this.setMessage(error && error.status !== undefined ? error.message : 'The PC sent an unexpected answer. Try again.');
      return false;
    } finally {
      this.busy = false;
      this.root.classList.remove('busy');
    }
  }

  _buildKeypad() {
    clear(this.keypad);
    const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'clear', '0', 'back'];
    for (const key of keys) {
      const label = key === 'back' ? 'Delete digit' : key === 'clear' ? 'Clear' : key;
      const button = h('button', {
        type: 'button',
        class: `key ${/\d/.test(key) ? 'digit' : 'action'}`,
        'aria-label': label,
        dataset: { key },
        onclick: () => this.press(key),
      });
      if (key === 'back') button.append(icon('backspace'));
      else button.textContent = key === 'clear' ? 'Clear' : key;
      this.keypad.append(button);
    }
  }

  _render() {
    clear(this.boxes);
    for (let i = 0; i < CODE_LENGTH; i++) {
      const digit = this.code[i] || '';
      this.boxes.append(h('span', { class: `code-box${digit ? ' filled' : ''}${i === this.code.length ? ' current' : ''}` }, digit));
    }
    this.boxes.setAttribute('aria-label', `Code entered: ${this.code.length} of ${CODE_LENGTH} digits`);
  }
}
