// The tab bar: every panel one tap or two away, never behind a sideways
// scroll. As many tabs as the width holds at MIN_TAB_WIDTH each stay in the
// bar, in order; when not all fit, the last place is "More", which opens a
// menu above the bar with the others. A wide (landscape) screen shows all.
import { h } from './dom.js';
import { icon } from './icons.js';

export const MIN_TAB_WIDTH = 76;

// How many of `count` tabs go in a bar `width` pixels wide; the rest go
// under "More", which then takes a place of its own.
export function tabsInBar(count, width, minWidth = MIN_TAB_WIDTH) {
  const places = Math.max(2, Math.floor(width / minWidth));
  return count <= places ? count : places - 1;
}

export class TabBar {
  constructor({ root, onSelect }) {
    this.root = root;
    this.onSelect = onSelect;
    this.entries = [];
    this.current = '';
    this.more = h('button', {
      type: 'button', class: 'tab tab-more', id: 'tab-more', 'aria-haspopup': 'true', 'aria-expanded': 'false',
      'aria-controls': 'more-menu', onclick: () => this.setMenuOpen(this.menu.hidden),
    }, icon('more'), h('span', {}, 'More'));
    this.menu = h('div', { class: 'more-menu', id: 'more-menu', role: 'group', 'aria-label': 'More panels', hidden: true });
    root.append(this.more);
    root.parentElement.append(this.menu);
    // A tap outside the open menu closes it.
    document.addEventListener('pointerdown', (event) => {
      if (!this.menu.hidden && !this.menu.contains(event.target) && !this.more.contains(event.target)) {
        this.setMenuOpen(false);
      }
    }, true);
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => this.layout()).observe(root);
    window.addEventListener('resize', () => this.layout());
  }

  add({ id, label, iconName }) {
    const tab = h('button', {
      type: 'button', class: 'tab', id: `tab-${id}`, role: 'tab', 'aria-selected': 'false',
      'aria-controls': `panel-${id}`, onclick: () => {
        this.setMenuOpen(false);
        this.onSelect(id);
      },
    }, icon(iconName || id), h('span', {}, label));
    this.entries.push({ id, tab });
    this.layout();
    return tab;
  }

  select(id) {
    this.current = id;
    for (const entry of this.entries) entry.tab.setAttribute('aria-selected', String(entry.id === id));
    this._markMore();
  }

  setMenuOpen(open) {
    this.menu.hidden = !open;
    this.more.setAttribute('aria-expanded', String(open));
  }

  layout() {
    const width = this.root.clientWidth || window.innerWidth;
    const inBar = tabsInBar(this.entries.length, width);
    // The same buttons move between the bar and the menu, in order.
    for (const entry of this.entries.slice(0, inBar)) this.root.insertBefore(entry.tab, this.more);
    for (const entry of this.entries.slice(inBar)) this.menu.append(entry.tab);
    this.more.hidden = inBar === this.entries.length;
    if (this.more.hidden) this.setMenuOpen(false);
    this._markMore();
  }

  // "More" shows as selected while the panel shown is one of its own.
  _markMore() {
    const inMenu = this.entries.some((e) => e.id === this.current && e.tab.parentElement === this.menu);
    this.more.classList.toggle('holds-current', inMenu);
  }
}
