// The monitors panel: the PC's monitors drawn to scale (tap one to put the
// pointer at its centre), previous/next, the lock to the active monitor and
// the edge resistance.
import { h, clear, toast, buzz } from './dom.js';
import { icon } from './icons.js';

// Places monitor rectangles into a box of the given size, keeping their
// proportions and positions; returns one {left, top, width, height} per
// monitor in box pixels.
export function layoutMonitors(monitors, boxW, boxH, gap = 4) {
  if (!monitors.length || boxW <= 0 || boxH <= 0) return [];
  const minX = Math.min(...monitors.map((m) => m.x));
  const minY = Math.min(...monitors.map((m) => m.y));
  const maxX = Math.max(...monitors.map((m) => m.x + m.width));
  const maxY = Math.max(...monitors.map((m) => m.y + m.height));
  const scale = Math.min(boxW / (maxX - minX), boxH / (maxY - minY));
  const offsetX = (boxW - (maxX - minX) * scale) / 2;
  const offsetY = (boxH - (maxY - minY) * scale) / 2;
  return monitors.map((m) => ({
    left: offsetX + (m.x - minX) * scale + gap / 2,
    top: offsetY + (m.y - minY) * scale + gap / 2,
    width: Math.max(1, m.width * scale - gap),
    height: Math.max(1, m.height * scale - gap),
  }));
}

export function createMonitorsPanel({ api, connection }) {
  let state = { monitors: [], active_index: -1, cursor_monitor: 0, lock_to_monitor: false, edge_resistance: 0 };
  // The resistance the PC last confirmed, and a slider value not yet sent.
  let savedResistance = 0;
  let pendingResistance = null;
  let loaded = false;

  const map = h('div', { class: 'monitor-map', id: 'monitor-map', role: 'group', 'aria-label': 'Monitors' });
  const status = h('p', { class: 'panel-status' }, 'Loading…');
  const lock = h('input', { type: 'checkbox', id: 'monitor-lock', role: 'switch' });
  const resistance = h('input', { type: 'range', id: 'edge-resistance', min: '0', max: '100', step: '5', value: '0', 'aria-label': 'Edge resistance' });
  const resistanceValue = h('output', { id: 'edge-resistance-value' }, 'Off');

  const cycle = (dir) => {
    buzz();
    if (!connection.send({ t: 'monitor_cycle', dir })) toast('Not connected to the PC.', 'error');
  };

  function draw() {
    clear(map);
    const { monitors } = state;
    status.hidden = monitors.length > 0;
    if (!monitors.length) {
      status.textContent = loaded ? 'The PC reports no monitors.' : status.textContent;
      return;
    }
    const rect = map.getBoundingClientRect();
    const boxes = layoutMonitors(monitors, rect.width || 320, rect.height || 180);
    monitors.forEach((m, i) => {
      const box = boxes[i];
      const classes = ['monitor'];
      if (m.index === state.active_index) classes.push('active');
      if (m.index === state.cursor_monitor) classes.push('has-cursor');
      const el = h('button', {
        type: 'button', class: classes.join(' '), dataset: { index: m.index },
        style: `left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px`,
        'aria-label': `Monitor ${m.index + 1}, ${m.width} by ${m.height}${m.is_primary ? ', primary' : ''}${m.index === state.cursor_monitor ? ', pointer is here' : ''}`,
        onclick: () => {
          buzz();
          if (!connection.send({ t: 'monitor_warp', index: m.index })) toast('Not connected to the PC.', 'error');
        },
      },
      h('span', { class: 'monitor-number' }, String(m.index + 1)),
      h('span', { class: 'monitor-size' }, `${m.width}×${m.height}`),
      m.is_primary ? h('span', { class: 'monitor-primary' }, 'Primary') : null);
      map.append(el);
    });
    lock.checked = Boolean(state.lock_to_monitor);
    resistance.value = String(state.edge_resistance || 0);
    resistanceValue.textContent = state.edge_resistance ? `${state.edge_resistance} px` : 'Off';
  }

  async function refresh() {
    try {
      const reply = await api.monitors();
      state = { ...state, ...reply, monitors: Array.isArray(reply.monitors) ? reply.monitors : [] };
      savedResistance = state.edge_resistance || 0;
      // A slider change still on its way wins over what the PC had before it.
      if (pendingResistance !== null) state.edge_resistance = pendingResistance;
      loaded = true;
    } catch (error) {
      status.textContent = error.message;
      status.hidden = false;
    }
    draw();
  }

  lock.addEventListener('change', () => {
    const index = state.active_index >= 0 ? state.active_index : state.cursor_monitor;
    if (!connection.send({ t: 'monitor_lock', lock: lock.checked, index })) {
      lock.checked = !lock.checked;
      toast('Not connected to the PC.', 'error');
    }
  });

  let resistanceTimer = null;
  resistance.addEventListener('input', () => {
    const value = Number(resistance.value);
    pendingResistance = value;
    // The slider's value is the state from now on, so that a redraw while
    // the change is on its way shows it rather than the old one.
    state.edge_resistance = value;
    resistanceValue.textContent = value ? `${value} px` : 'Off';
    clearTimeout(resistanceTimer);
    resistanceTimer = setTimeout(async () => {
      try {
        // The settings route sets all three values, so the others are sent
        // as they stand.
        await api.monitorSettings({ lock_to_monitor: Boolean(state.lock_to_monitor), active_index: state.active_index, edge_resistance: value });
        savedResistance = value;
      } catch (error) {
        state.edge_resistance = savedResistance;
        draw();
        toast(error.message, 'error');
      } finally {
        if (pendingResistance === value) pendingResistance = null;
      }
    }, 250);
  });

  connection.addEventListener('message', (event) => {
    const m = event.detail;
    if (m.t === 'monitor_warped' && Number.isInteger(m.index)) {
      if (m.index >= 0) {
        state.active_index = m.index;
        state.cursor_monitor = m.index;
      }
      draw();
    } else if (m.t === 'monitor_lock_ack') {
      state.lock_to_monitor = Boolean(m.lock);
      if (Number.isInteger(m.index)) state.active_index = m.index;
      draw();
      toast(m.lock ? `Pointer kept on monitor ${state.active_index + 1}` : 'Pointer free to leave the monitor');
    } else if (m.t === 'error' && m.code === 'invalid_monitor') {
      toast('That monitor is not connected any more.', 'error');
      refresh();
    }
  });

  const element = h('section', { class: 'panel panel-monitors', dataset: { panel: 'monitors' } },
    h('h2', { class: 'panel-title' }, 'Monitors'),
    h('p', { class: 'hint' }, 'Tap a monitor to move the pointer to its centre.'),
    status,
    map,
    h('div', { class: 'button-row' },
      h('button', { type: 'button', class: 'wide-button', id: 'monitor-prev', onclick: () => cycle(-1) },
        icon('chevron_left'), h('span', {}, 'Previous')),
      h('button', { type: 'button', class: 'wide-button', id: 'monitor-next', onclick: () => cycle(1) },
        h('span', {}, 'Next'), icon('chevron_right'))),
    h('label', { class: 'switch-row' }, h('span', {}, icon('lock'), ' Keep the pointer on the active monitor'), lock),
    h('label', { class: 'slider-row' }, h('span', {}, 'Edge resistance'), resistance, resistanceValue),
    h('p', { class: 'hint' }, 'With edge resistance, the pointer stops at a monitor border unless it moves fast.'));

  return { element, refresh, onShow: refresh, onResize: draw };
}
