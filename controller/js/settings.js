// The settings sheet: pointer and scroll speed, scroll direction, keeping
// the screen on, what this
// app and the receiver are, the session's figures, and forgetting the PC.
import { h } from './dom.js';
import { icon } from './icons.js';

export function createSettingsSheet({ root, settings, saveSettings, connection, api, onChange, onForget }) {
  const slider = (id, label, min, max, step, key, unit) => {
    const value = h('output', {}, `${settings[key].toFixed(1)}${unit}`);
    const input = h('input', { type: 'range', id, min, max, step, value: String(settings[key]), 'aria-label': label });
    input.addEventListener('input', () => {
      settings[key] = Number(input.value);
      value.textContent = `${settings[key].toFixed(1)}${unit}`;
      saveSettings();
      onChange();
    });
    return { row: h('label', { class: 'slider-row' }, h('span', {}, label), input, value), input, value };
  };

  const pointer = slider('setting-speed', 'Pointer speed', '0.5', '4', '0.1', 'sensitivity', '×');
  const scroll = slider('setting-scroll', 'Scroll speed', '0.2', '3', '0.1', 'scrollSpeed', '×');
  const natural = h('input', { type: 'checkbox', id: 'setting-natural', role: 'switch', checked: settings.naturalScroll });
  natural.addEventListener('change', () => {
    settings.naturalScroll = natural.checked;
    saveSettings();
    onChange();
  });

  const awake = h('input', { type: 'checkbox', id: 'setting-keep-awake', role: 'switch', checked: settings.keepAwake });
  awake.addEventListener('change', () => {
    settings.keepAwake = awake.checked;
    saveSettings();
    onChange();
  });

  const about = h('p', { class: 'hint', id: 'about' }, '');
  const stats = h('pre', { class: 'stats', id: 'session-stats' }, '');
  const statsButton = h('button', { type: 'button', class: 'text-button', id: 'stats-button' }, 'Show session figures');
  statsButton.addEventListener('click', () => {
    if (!connection.send({ t: 'telemetry' })) stats.textContent = 'Not connected.';
  });
  connection.addEventListener('message', (event) => {
    const m = event.detail;
    if (m.t !== 'telemetry') return;
    stats.textContent = [
      `Connected for ${m.duration_s} s`,
      `Messages: ${m.total_messages} (${m.msg_per_sec}/s)`,
      `Pointer messages: ${m.total_moves} (${m.move_per_sec}/s)`,
      `Late pointer messages dropped: ${m.out_of_order}`,
    ].join('\n');
  });

  const forget = h('button', { type: 'button', class: 'danger-button', id: 'forget-pc' }, 'Forget this PC');
  forget.addEventListener('click', () => {
    if (forget.dataset.confirm === 'yes') {
      close();
      onForget();
      return;
    }
    forget.dataset.confirm = 'yes';
    forget.textContent = 'Tap again: this phone forgets its pairing';
  });

  const sheet = h('div', { class: 'sheet', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Settings' },
    h('div', { class: 'panel-head' }, h('h2', { class: 'panel-title' }, 'Settings'),
      h('button', { type: 'button', class: 'icon-button', id: 'close-settings', 'aria-label': 'Close settings', onclick: () => close() }, icon('close'))),
    pointer.row, scroll.row,
    h('label', { class: 'switch-row' }, h('span', {}, 'Natural scrolling (content follows the fingers)'), natural),
    h('label', { class: 'switch-row' }, h('span', {}, 'Keep the screen on while connected'), awake),
    statsButton, stats,
    forget,
    about);
  root.append(sheet);
  root.addEventListener('click', (e) => { if (e.target === root) close(); });

  async function open() {
    pointer.input.value = String(settings.sensitivity);
    pointer.value.textContent = `${settings.sensitivity.toFixed(1)}×`;
    forget.dataset.confirm = '';
    forget.textContent = 'Forget this PC';
    root.hidden = false;
    try {
      const s = await api.status();
      about.textContent = `${s.name} ${s.version} on the PC · protocol ${connection.protocolVersion || '–'}`;
    } catch {
      about.textContent = '';
    }
  }

  function close() {
    root.hidden = true;
  }

  return { open, close };
}
