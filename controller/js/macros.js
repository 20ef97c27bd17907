// The media and browser panels, built from the receiver's macro list
// (GET /api/macros); each button sends {"t": "macro", "id": ...}.
import { h, clear, buzz, toast } from './dom.js';
import { icon } from './icons.js';

export const MACRO_LOOK = {
  media_play_pause: ['Play / Pause', 'play_pause'],
  media_prev: ['Previous', 'prev'],
  media_next: ['Next', 'next'],
  media_vol_down: ['Volume down', 'vol_down'],
  media_mute: ['Mute', 'mute'],
  media_vol_up: ['Volume up', 'vol_up'],
  media_stop: ['Stop', 'stop'],
  browser_back: ['Back', 'back'],
  browser_forward: ['Forward', 'forward'],
  browser_refresh: ['Reload', 'refresh'],
  browser_hard_refresh: ['Hard reload', 'hard_refresh'],
  browser_new_tab: ['New tab', 'new_tab'],
  browser_close_tab: ['Close tab', 'close_tab'],
  browser_reopen_tab: ['Reopen tab', 'reopen_tab'],
  browser_prev_tab: ['Previous tab', 'prev_tab'],
  browser_next_tab: ['Next tab', 'next_tab'],
  browser_addr_bar: ['Address bar', 'addr_bar'],
  browser_find: ['Find', 'find'],
  browser_zoom_out: ['Zoom out', 'zoom_out'],
  browser_zoom_reset: ['Reset zoom', 'zoom_reset'],
  browser_zoom_in: ['Zoom in', 'zoom_in'],
};

// A label for an id the app does not know: "media_shuffle" -> "Shuffle".
export function macroLabel(id) {
  if (MACRO_LOOK[id]) return MACRO_LOOK[id][0];
  const words = String(id).split('_');
  const rest = words.length > 1 ? words.slice(1) : words;
  const text = rest.join(' ').trim();
  return text ? text[0].toUpperCase() + text.slice(1) : String(id);
}

const GROUP_TITLES = { media: 'Media', browser: 'Browser' };

// Known ids in the order that reads best on the pad (play first, volume in
// a row), unknown ones after them in the receiver's order.
function ordered(ids) {
  const known = Object.keys(MACRO_LOOK).filter((id) => ids.includes(id));
  return [...known, ...ids.filter((id) => !MACRO_LOOK[id])];
}

export function createMacroPanel({ group, connection }) {
  const grid = h('div', { class: `macro-grid macro-${group}` });
  const status = h('p', { class: 'panel-status' }, 'Loading…');
  const element = h('section', { class: `panel panel-macros panel-${group}`, dataset: { panel: group } },
    h('h2', { class: 'panel-title' }, GROUP_TITLES[group] || macroLabel(`x_${group}`)), status, grid);

  function button(id) {
    const look = MACRO_LOOK[id];
    return h('button', {
      type: 'button', class: `macro-button macro-${id}`, dataset: { macro: id }, 'aria-label': macroLabel(id),
      onclick: () => {
        buzz(12);
        if (!connection.send({ t: 'macro', id })) toast('Not connected to the PC.', 'error');
      },
    }, icon(look ? look[1] : 'macro'), h('span', { class: 'macro-label' }, macroLabel(id)));
  }

  return {
    element,
    // groups: the reply of /api/macros, or null when it failed.
    render(groups, failure = '') {
      clear(grid);
      const ids = groups && Array.isArray(groups[group]) ? groups[group].filter((id) => typeof id === 'string') : [];
      if (!groups) status.textContent = failure || 'The macros could not be loaded.';
      else if (ids.length === 0) status.textContent = 'The PC offers no buttons here.';
      else status.textContent = '';
      status.hidden = status.textContent === '';
      for (const id of ordered(ids)) grid.append(button(id));
    },
  };
}

// Groups other than media and browser are shown at the end of the media panel.
export function extraGroups(groups) {
  if (!groups || typeof groups !== 'object') return [];
  return Object.keys(groups).filter((g) => g !== 'media' && g !== 'browser');
}
