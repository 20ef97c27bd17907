// The clipboard section of the keyboard panel: "Paste to PC" puts the text
// of its field on the PC clipboard (and presses Ctrl+V there, unless only
// copying is asked for); "Get PC clipboard" asks for the PC clipboard's text,
// only when tapped. The page is plain http on the LAN, where browsers offer
// no clipboard API: what comes back is shown in a field, with a button that
// copies it (the older copy command, from the tap itself) and one that
// selects all of it for the phone's own copy menu.
import { h, buzz } from './dom.js';

// The receiver takes at most this much text, in UTF-8 bytes.
export const MAX_CLIPBOARD_BYTES = 256 * 1024;

export function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// What the phone shows for a reply of the receiver (null: not one of ours).
export function clipboardReplyText(m) {
  if (m.t === 'clipboard_set_ack') {
    const what = `${m.length} character${m.length === 1 ? '' : 's'}`;
    return { kind: 'ok', text: m.pasted ? `Pasted ${what} on the PC.` : `Copied ${what} to the PC clipboard.` };
  }
  if (m.t === 'clipboard') {
    if (m.disabled) return { kind: 'error', text: 'Reading the PC clipboard is turned off on the PC (tray menu: Allow clipboard, PC to phone).' };
    if (m.withheld) return { kind: 'error', text: 'The PC clipboard holds a password or other secret: it was not sent to the phone.' };
    if (!m.text) return { kind: 'ok', text: 'The PC clipboard holds no text.' };
    return { kind: 'ok', text: 'The PC clipboard is below.' };
  }
  if (m.t === 'error' && typeof m.code === 'string' && m.code.startsWith('clipboard_')) return { kind: 'error', text: m.msg };
  return null;
}

export function createClipboardSection({ connection }) {
  const outgoing = h('textarea', {
    id: 'clip-out', class: 'type-field clip-field', rows: '2',
    placeholder: 'Paste or type text for the PC clipboard',
    autocapitalize: 'off', autocomplete: 'off', autocorrect: 'off', spellcheck: 'false',
    'aria-label': 'Text for the PC clipboard',
  });
  const sensitive = h('input', { type: 'checkbox', id: 'clip-sensitive', role: 'switch' });
  const copyOnly = h('input', { type: 'checkbox', id: 'clip-copy-only', role: 'switch' });
  const status = h('p', { id: 'clip-status', class: 'hint clip-status', role: 'status', 'aria-live': 'polite' });
  const incoming = h('textarea', {
    id: 'clip-in', class: 'type-field clip-field', rows: '3', readonly: true, hidden: true,
    'aria-label': 'Text of the PC clipboard',
  });
  const copyButton = h('button', { type: 'button', id: 'clip-copy', class: 'key wide-button', onclick: () => copyIncoming() }, 'Copy');
  const selectButton = h('button', { type: 'button', id: 'clip-select', class: 'key wide-button', onclick: () => selectIncoming() }, 'Select all');
  const incomingButtons = h('div', { class: 'button-row', hidden: true }, copyButton, selectButton);

  let waiting = false;
  const show = (kind, text) => {
    status.textContent = text;
    status.dataset.kind = kind;
  };
  // A question the PC had no time to answer before the connection went.
  connection.addEventListener('state', (event) => {
    if (!waiting || event.detail.state === 'open') return;
    waiting = false;
    show('error', 'The connection to the PC was lost before it answered.');
  });

  function pasteToPc() {
    const text = outgoing.value;
    if (!text) return show('error', 'Nothing to send: paste or type the text into the field first.');
    if (utf8Length(text) > MAX_CLIPBOARD_BYTES) return show('error', 'That text is over 256 KiB, more than the PC clipboard takes from the phone.');
    if (!connection.send({ t: 'clipboard_set', text, paste: !copyOnly.checked, sensitive: sensitive.checked })) {
      return show('error', 'Not connected to the PC.');
    }
    waiting = true;
    show('', 'Sending…');
  }

  function getPcClipboard() {
    if (!connection.send({ t: 'clipboard_get' })) return show('error', 'Not connected to the PC.');
    waiting = true;
    show('', 'Asking the PC…');
  }

  function selectIncoming() {
    incoming.focus();
    incoming.select();
    incoming.setSelectionRange(0, incoming.value.length);
  }

  function copyIncoming() {
    selectIncoming();
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch {
      copied = false;
    }
    show(copied ? 'ok' : 'error', copied ? 'Copied to the phone clipboard.' : 'This browser does not copy from here: the text is selected, use its Copy.');
  }

  connection.addEventListener('message', (event) => {
    const m = event.detail;
    const reply = clipboardReplyText(m);
    if (!reply) return;
    waiting = false;
    show(reply.kind, reply.text);
    if (m.t === 'clipboard_set_ack' && sensitive.checked) outgoing.value = '';
    if (m.t === 'clipboard') {
      const has = typeof m.text === 'string' && m.text !== '';
      incoming.value = has ? m.text : '';
      incoming.hidden = !has;
      incomingButtons.hidden = !has;
      if (has) incomingButtons.scrollIntoView({ block: 'nearest' });
    }
  });

  const element = h('div', { class: 'clipboard-section', role: 'group', 'aria-label': 'Clipboard' },
    h('p', { class: 'section-title' }, 'Clipboard'),
    outgoing,
    h('label', { class: 'switch-row' }, h('span', {}, 'Sensitive (a password: kept out of clipboard history)'), sensitive),
    h('label', { class: 'switch-row' }, h('span', {}, 'Only copy, do not press Ctrl+V'), copyOnly),
    h('div', { class: 'button-row' },
      h('button', { type: 'button', id: 'clip-paste', class: 'primary-button wide-button', onclick: () => { pasteToPc(); buzz(); } }, 'Paste to PC'),
      h('button', { type: 'button', id: 'clip-get', class: 'key wide-button', onclick: () => { getPcClipboard(); buzz(); } }, 'Get PC clipboard')),
    status,
    incoming,
    incomingButtons);

  return { element };
}
