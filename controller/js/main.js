// Start-up: pairing or the control panels, the connection state in the top
// bar, and the tab bar.
import { Api } from './api.js';
import { BlockedBanner } from './blocked_banner.js';
import { Connection } from './connection.js';
import { deviceNameFromUserAgent } from './device_name.js';
import { icon } from './icons.js';
import { PairingScreen } from './pairing.js';
import { loadToken, saveToken, loadSettings, saveSettings } from './store.js';
import { createTrackpadPanel } from './trackpad.js';
import { createKeyboardPanel } from './keyboard.js';
import { createMacroPanel } from './macros.js';
import { createMonitorsPanel } from './monitors.js';
import { createAppsPanel } from './apps.js';
import { createFilesPanel } from './files.js';
import { createScreenPanel } from './screen.js';
import { createSettingsSheet } from './settings.js';
import { KeepAwake } from './keep_awake.js';
import { TabBar } from './tab_bar.js';

const UNPAIRED_MESSAGE = 'This phone is no longer paired with the PC: its pairing expired or was removed. Enter the code shown on the PC to pair again.';

const api = new Api();
const settings = loadSettings();
const persist = () => saveSettings(settings);
const wsScheme = location.protocol === 'https:' ? 'wss' : 'ws';
const connection = new Connection({ api, url: `${wsScheme}://${location.host}/ws/control`, token: '' });

const pairingRoot = document.getElementById('pairing');
const controlRoot = document.getElementById('control');
const panelsRoot = document.getElementById('panels');
const tabsRoot = document.getElementById('tabs');
const connText = document.getElementById('conn-text');
const rttText = document.getElementById('rtt');
const busyCover = document.getElementById('busy-cover');
// Windows dropping the phone's input (an administrator window, a UAC prompt).
new BlockedBanner({ connection, parent: controlRoot, before: panelsRoot });
const keepAwake = new KeepAwake();
// Started a moment after connecting, so that setting up the video does not
// compete with the first touches.
const KEEP_AWAKE_DELAY_MS = 1000;
let keepAwakeTimer = null;
const updateKeepAwake = () => {
  clearTimeout(keepAwakeTimer);
  const wanted = settings.keepAwake && connection.state === 'open';
  if (!wanted) keepAwake.set(false);
  else keepAwakeTimer = setTimeout(() => keepAwake.set(settings.keepAwake && connection.state === 'open'), KEEP_AWAKE_DELAY_MS);
};

const pairing = new PairingScreen({
  root: pairingRoot,
  api,
  deviceName: deviceNameFromUserAgent(navigator.userAgent),
  onPaired: (token) => enterControl(token),
});

let panels = null;
let current = '';
const tabBar = new TabBar({ root: tabsRoot, onSelect: (id) => showPanel(id) });

function buildPanels() {
  const trackpad = createTrackpadPanel({ connection, settings, saveSettings: persist });
  const list = [
    { id: 'trackpad', label: 'Trackpad', panel: trackpad },
    { id: 'keyboard', label: 'Keyboard', panel: createKeyboardPanel({ connection, settings, saveSettings: persist }) },
    { id: 'media', label: 'Media', panel: createMacroPanel({ group: 'media', connection }) },
    { id: 'screen', label: 'Screen', panel: createScreenPanel({ connection, settings, saveSettings: persist }) },
    { id: 'browser', label: 'Browser', panel: createMacroPanel({ group: 'browser', connection }) },
    { id: 'monitors', label: 'Monitors', panel: createMonitorsPanel({ api, connection }) },
    { id: 'apps', label: 'Apps', panel: createAppsPanel({ api }) },
    { id: 'files', label: 'Files', panel: createFilesPanel({ api }) },
  ];
  for (const entry of list) addPanel(entry);
  const sheet = createSettingsSheet({
    root: document.getElementById('settings-sheet'), settings, saveSettings: persist, connection, api,
    onChange: () => {
      trackpad.applySettings();
      updateKeepAwake();
    },
    onForget: () => leaveToPairing('This phone forgot its pairing. Enter the code shown on the PC to pair again.', 'info'),
  });
  const settingsButton = document.getElementById('open-settings');
  settingsButton.replaceChildren(icon('settings'));
  settingsButton.addEventListener('click', () => sheet.open());
  window.addEventListener('resize', () => panels.get(current)?.panel.onResize?.());
  loadMacros();
}

function addPanel(entry) {
  panels = panels || new Map();
  entry.panel.element.hidden = true;
  entry.panel.element.id = `panel-${entry.id}`;
  panelsRoot.append(entry.panel.element);
  const tab = tabBar.add({ id: entry.id, label: entry.label, iconName: entry.icon });
  panels.set(entry.id, { ...entry, tab });
}

async function loadMacros() {
  let groups = null;
  let failure = '';
  try {
    groups = await api.macros();
  } catch (error) {
    failure = error.status === 404 ? 'This PC offers no macros.' : error.message;
  }
  for (const id of ['media', 'browser']) panels.get(id).panel.render(groups, failure);
  if (!groups) return;
  for (const group of Object.keys(groups)) {
    if (panels.has(group)) continue;
    const panel = createMacroPanel({ group, connection });
    addPanel({ id: group, label: group[0].toUpperCase() + group.slice(1), icon: 'macro', panel });
    panel.render(groups);
  }
}

function showPanel(id) {
  if (!panels.has(id)) id = 'trackpad';
  if (current && current !== id) {
    const old = panels.get(current);
    old.panel.element.hidden = true;
    old.panel.onHide?.();
  }
  const next = panels.get(id);
  const changed = current !== id;
  current = id;
  next.panel.element.hidden = false;
  tabBar.select(id);
  if (changed) next.panel.onShow?.();
  if (location.hash !== `#${id}`) history.replaceState(null, '', `${location.pathname}${location.search}#${id}`);
}

function enterControl(token) {
  saveToken(token);
  api.token = token;
  connection.token = token;
  pairing.hide();
  controlRoot.hidden = false;
  if (!panels) buildPanels();
  connection.start();
  const wanted = location.hash.slice(1);
  current = '';
  showPanel(wanted || 'trackpad');
}

function leaveToPairing(message, kind = 'error') {
  connection.stop();
  saveToken('');
  api.token = '';
  if (panels && current) panels.get(current).panel.onHide?.();
  current = '';
  controlRoot.hidden = true;
  pairing.show(message, kind);
}

api.onUnauthorized = () => leaveToPairing(UNPAIRED_MESSAGE);

const STATE_TEXT = {
  idle: () => '',
  connecting: () => 'Connecting…',
  open: () => 'Connected',
  reconnecting: (s) => `Connection lost. Reconnecting in ${s} s…`,
  offline: (s) => `Cannot reach the PC. Retrying in ${s} s…`,
  busy: () => 'Another phone is in control',
  taken_over: () => 'Another phone took over',
  unpaired: () => 'Not paired',
  hidden: () => 'Paused in the background',
};

const busyTitle = document.getElementById('busy-title');
const busyText = document.getElementById('busy-text');
document.getElementById('take-over').addEventListener('click', () => connection.takeOver());

connection.addEventListener('state', (event) => {
  const { state, retryIn } = event.detail;
  document.body.dataset.connection = state;
  connText.textContent = (STATE_TEXT[state] || (() => state))(Math.max(1, Math.round(retryIn / 1000)));
  if (state !== 'open') rttText.textContent = '';
  // A second phone gets a clear cover instead of controls that do nothing;
  // it takes over by itself once the slot is free, or at once on request.
  const covered = state === 'busy' || state === 'taken_over';
  busyCover.hidden = !covered;
  if (covered) {
    busyTitle.textContent = connection.takenOver ? 'Another phone took over' : 'Another phone is in control';
    busyText.textContent = connection.takenOver
      ? 'This phone gets control back by itself when the other phone disconnects.'
      : 'This PC takes one phone at a time. This phone takes over by itself as soon as the other one disconnects.';
  }
  updateKeepAwake();
  if (state === 'unpaired') leaveToPairing(UNPAIRED_MESSAGE);
});
connection.addEventListener('rtt', (event) => {
  rttText.textContent = `${Math.round(event.detail)} ms`;
});
connection.addEventListener('message', (event) => {
  const m = event.detail;
  if (m.t === 'error' && m.code === 'rate_limited') connText.textContent = 'Connected (slow down: too many messages)';
});

async function boot() {
  const params = new URLSearchParams(location.search);
  if (params.has('code')) {
    // A link or QR code with the pairing code pairs at once; the code is
    // taken out of the address so a reload does not try it again.
    const code = (params.get('code') || '').trim();
    params.delete('code');
    const rest = params.toString();
    history.replaceState(null, '', `${location.pathname}${rest ? `?${rest}` : ''}${location.hash}`);
    pairing.show('', 'info', code);
    await pairing.submit(code);
    return;
  }
  const token = loadToken();
  if (!token) {
    pairing.show();
    return;
  }
  let valid = true;
  try {
    valid = await api.validate(token);
  } catch {
    // The PC is out of reach: show the controls and keep trying.
    valid = true;
  }
  if (valid) enterControl(token);
  else leaveToPairing(UNPAIRED_MESSAGE);
}

boot();
