// Small DOM helpers shared by the panels.

// h('button', {class: 'x', onclick: fn, dataset: {id: 1}}, 'text', child)
// Texts become text nodes: markup in them is never interpreted.
export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') el.className = value;
    else if (key === 'dataset') Object.assign(el.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
    else if (value === true) el.setAttribute(key, '');
    else el.setAttribute(key, String(value));
  }
  append(el, children);
  return el;
}

function append(el, children) {
  for (const child of children) {
    if (child === undefined || child === null || child === false) continue;
    if (Array.isArray(child)) append(el, child);
    else el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function clear(el) {
  while (el.firstChild) el.firstChild.remove();
  return el;
}

let toastTimer = null;

// A short message over the panels; kind is '', 'error' or 'ok'.
export function toast(text, kind = '') {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = text;
  el.className = `toast ${kind}`.trim();
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, kind === 'error' ? 5000 : 2500);
}

export function buzz(ms = 8) {
  try {
    navigator.vibrate?.(ms);
  } catch {
    // Vibration is optional.
  }
}

// For surfaces that read touches themselves (trackpad, scroll strip, screen
// view): the browser is told the touches are taken, so it starts no scroll,
// fling, zoom or tap of its own from them, which would otherwise swallow the
// next taps elsewhere on the page.
export function claimTouches(el) {
  const take = (e) => { if (e.cancelable) e.preventDefault(); };
  el.addEventListener('touchstart', take, { passive: false });
  el.addEventListener('touchmove', take, { passive: false });
}
