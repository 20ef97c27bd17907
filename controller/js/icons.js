// Line icons drawn for this app (24 x 24, stroked in the current colour).
const P = {
  trackpad: '<rect x="3" y="3" width="18" height="18" rx="3"/><path d="M3 15h18M12 15v6"/>',
  keyboard: '<rect x="2" y="6" width="20" height="12" rx="2"/><path d="M6 10h.01M10 10h.01M14 10h.01M18 10h.01M6 14h.01M18 14h.01M9 14h6"/>',
  media: '<circle cx="12" cy="12" r="9"/><path d="M10 8.5v7l6-3.5z"/>',
  browser: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z"/>',
  screen: '<rect x="2" y="4" width="20" height="13" rx="2"/><path d="M8 21h8M12 17v4"/><circle cx="12" cy="10.5" r="2.5"/>',
  monitors: '<rect x="1.5" y="5" width="12" height="9" rx="1.5"/><rect x="15" y="7" width="7.5" height="7" rx="1.5"/><path d="M5 18h5M7.5 14v4"/>',
  apps: '<rect x="3" y="3" width="7" height="7" rx="1.5"/><rect x="14" y="3" width="7" height="7" rx="1.5"/><rect x="3" y="14" width="7" height="7" rx="1.5"/><rect x="14" y="14" width="7" height="7" rx="1.5"/>',
  files: '<path d="M12 15V3M7 8l5-5 5 5"/><path d="M4 14v5a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-5"/>',
  settings: '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/><circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>',
  play_pause: '<path d="M3 6v12l8-6z"/><path d="M15 6v12M20 6v12"/>',
  next: '<path d="M5 6v12l9-6z"/><path d="M18 6v12"/>',
  prev: '<path d="M19 6v12l-9-6z"/><path d="M6 6v12"/>',
  vol_up: '<path d="M4 9h3l5-4v14l-5-4H4z"/><path d="M15.5 9a4 4 0 0 1 0 6M18.5 6a8 8 0 0 1 0 12"/>',
  vol_down: '<path d="M4 9h3l5-4v14l-5-4H4z"/><path d="M15.5 9a4 4 0 0 1 0 6"/>',
  mute: '<path d="M4 9h3l5-4v14l-5-4H4z"/><path d="M16 9.5l5 5M21 9.5l-5 5"/>',
  stop: '<rect x="6" y="6" width="12" height="12" rx="1.5"/>',
  back: '<path d="M20 12H4M10 6l-6 6 6 6"/>',
  forward: '<path d="M4 12h16M14 6l6 6-6 6"/>',
  refresh: '<path d="M20 11a8 8 0 1 0-2.3 5.7"/><path d="M20 4v7h-7"/>',
  hard_refresh: '<path d="M20 11a8 8 0 1 0-2.3 5.7"/><path d="M20 4v7h-7"/><path d="M12 8v4.5M12 15.5h.01"/>',
  new_tab: '<path d="M3 20V8a2 2 0 0 1 2-2h5l2 3h7a2 2 0 0 1 2 2v9z"/><path d="M12 12v5M9.5 14.5h5"/>',
  close_tab: '<path d="M3 20V8a2 2 0 0 1 2-2h5l2 3h7a2 2 0 0 1 2 2v9z"/><path d="M10 12.5l4 4M14 12.5l-4 4"/>',
  reopen_tab: '<path d="M9 14L4 9l5-5"/><path d="M4 9h10a6 6 0 0 1 0 12h-3"/>',
  next_tab: '<path d="M3 20V8a2 2 0 0 1 2-2h5l2 3h7a2 2 0 0 1 2 2v9z"/><path d="M10.5 12l3 2.5-3 2.5"/>',
  prev_tab: '<path d="M3 20V8a2 2 0 0 1 2-2h5l2 3h7a2 2 0 0 1 2 2v9z"/><path d="M13.5 12l-3 2.5 3 2.5"/>',
  addr_bar: '<rect x="2" y="7" width="20" height="10" rx="5"/><path d="M8 10v4"/>',
  find: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21"/>',
  zoom_in: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21M10.5 7.5v6M7.5 10.5h6"/>',
  zoom_out: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21M7.5 10.5h6"/>',
  zoom_reset: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21M8 9h5M8 12h5"/>',
  macro: '<path d="M13 2L4 14h7l-1 8 9-12h-7z"/>',
  chevron_left: '<path d="M15 5l-7 7 7 7"/>',
  chevron_right: '<path d="M9 5l7 7-7 7"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  close: '<path d="M6 6l12 12M18 6L6 18"/>',
  more: '<circle cx="5" cy="12" r="1.5"/><circle cx="12" cy="12" r="1.5"/><circle cx="19" cy="12" r="1.5"/>',
  minus: '<path d="M5 12h14"/>',
  enter: '<path d="M20 5v7a3 3 0 0 1-3 3H5"/><path d="M9 11l-4 4 4 4"/>',
  backspace: '<path d="M8 5h12a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H8l-6-7z"/><path d="M11 9l6 6M17 9l-6 6"/>',
};

const SVG = 'http://www.w3.org/2000/svg';
const parsed = new Map();

// The drawing of a table entry as SVG nodes, parsed once from the constant
// table above (never from data).
function shapes(name) {
  if (!parsed.has(name)) {
    const doc = new DOMParser().parseFromString(`<svg xmlns="${SVG}">${P[name]}</svg>`, 'image/svg+xml');
    parsed.set(name, [...doc.documentElement.childNodes]);
  }
  return parsed.get(name).map((node) => document.importNode(node, true));
}

// An <svg> element; a label makes it an image with that accessible name.
export function icon(name, label = '') {
  const svg = document.createElementNS(SVG, 'svg');
  const attrs = {
    class: 'icon', viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', 'stroke-width': '2',
    'stroke-linecap': 'round', 'stroke-linejoin': 'round',
  };
  if (label) Object.assign(attrs, { role: 'img', 'aria-label': label });
  else attrs['aria-hidden'] = 'true';
  for (const [key, value] of Object.entries(attrs)) svg.setAttribute(key, value);
  svg.append(...shapes(hasIcon(name) ? name : 'macro'));
  return svg;
}

export function hasIcon(name) {
  return Object.prototype.hasOwnProperty.call(P, name);
}
