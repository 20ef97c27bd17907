// The banner the receiver raises when Windows drops the phone's input: an
// administrator program in front (UIPI), or the secure desktop (a UAC
// prompt, the lock or sign-in screen). It says what is in the way and what
// the user can do, and goes away by itself once input reaches the PC again
// or the session ends.
import { h } from './dom.js';

export function blockedTexts(message) {
  if (!message || message.t !== 'blocked' || !message.why) return null;
  const app = typeof message.app === 'string' && message.app ? message.app : 'a program';
  if (message.helper === true) {
    // The system helper carries the input past the block: nothing to do.
    return {
      kind: 'helper',
      title: message.why === 'elevated'
        ? `${app} runs as administrator: Corvane’s system helper is controlling it`
        : 'Corvane’s system helper is controlling the secure screen',
      hint: 'Your taps and keys go through the helper until it is out of the way.',
    };
  }
  if (message.why === 'elevated') {
    return {
      title: `Windows is not letting Corvane control ${app}, which runs as administrator`,
      hint: 'Your taps and keys do not reach it. Use the PC’s own mouse or keyboard to answer or close it, '
        + 'or switch to another window there; the phone works again as soon as it is out of the way.',
    };
  }
  if (message.why === 'secure_desktop') {
    return {
      title: 'Windows is showing a secure screen that Corvane cannot control',
      hint: 'A UAC prompt, the lock screen or the sign-in screen is in front. Answer it on the PC itself; '
        + 'the phone works again as soon as it is gone.',
    };
  }
  return null;
}

export class BlockedBanner {
  // Placed in `parent` before `before`.
  constructor({ connection, parent, before }) {
    this.title = h('strong', { class: 'blocked-title', id: 'blocked-title' });
    this.hint = h('p', { class: 'blocked-hint', id: 'blocked-hint' });
    this.element = h('div', { class: 'blocked-banner', id: 'blocked-banner', role: 'alert', hidden: true },
      this.title, this.hint);
    parent.insertBefore(this.element, before);
    connection.addEventListener('message', (event) => {
      if (event.detail && event.detail.t === 'blocked') this.show(blockedTexts(event.detail));
    });
    // A session that ended says nothing more: what it said no longer holds.
    connection.addEventListener('state', (event) => {
      if (event.detail.state !== 'open') this.show(null);
    });
  }

  show(texts) {
    this.element.hidden = !texts;
    this.element.dataset.kind = texts ? (texts.kind || 'blocked') : '';
    if (!texts) return;
    this.title.textContent = texts.title;
    this.hint.textContent = texts.hint;
  }
}
