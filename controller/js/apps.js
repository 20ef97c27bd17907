// The apps panel: the PC's catalogue of programs (GET /api/apps), launch on
// tap, add one (name, path, icon) and remove one.
import { h, clear, toast, buzz } from './dom.js';
import { icon } from './icons.js';

const DEFAULT_ICON = '🔹';

export function createAppsPanel({ api }) {
  let apps = [];
  let editing = false;
  const list = h('div', { class: 'app-grid', id: 'app-grid' });
  const status = h('p', { class: 'panel-status' }, 'Loading…');
  const editButton = h('button', { type: 'button', class: 'text-button', id: 'apps-edit', 'aria-pressed': 'false' }, 'Edit');

  function render() {
    clear(list);
    status.hidden = apps.length > 0;
    if (!apps.length && status.dataset.kind !== 'error') status.textContent = 'No apps yet. Add one below.';
    for (const app of apps) {
      const tile = h('div', { class: 'app-tile', dataset: { id: app.id } });
      const launch = h('button', {
        type: 'button', class: 'app-launch', 'aria-label': `Open ${app.name}`,
        onclick: () => launchApp(app, tile),
      }, h('span', { class: 'app-icon', 'aria-hidden': 'true' }, app.icon || DEFAULT_ICON), h('span', { class: 'app-name' }, app.name));
      tile.append(launch);
      if (editing) {
        const remove = h('button', { type: 'button', class: 'app-remove', 'aria-label': `Remove ${app.name}` }, icon('close'));
        remove.addEventListener('click', () => {
          // The first tap asks, the second removes.
          if (!remove.classList.contains('confirm')) {
            remove.classList.add('confirm');
            remove.textContent = 'Remove?';
            return;
          }
          removeApp(app);
        });
        tile.append(remove);
      }
      list.append(tile);
    }
  }

  async function refresh() {
    try {
      const reply = await api.apps();
      apps = Array.isArray(reply.apps) ? reply.apps : [];
      status.dataset.kind = '';
    } catch (error) {
      apps = [];
      status.textContent = error.message;
      status.dataset.kind = 'error';
    }
    render();
  }

  async function launchApp(app, tile) {
    buzz(12);
    tile.classList.add('launching');
    try {
      await api.launchApp(app.id);
      toast(`Opening ${app.name} on the PC`, 'ok');
    } catch (error) {
      toast(error.code === 'app_not_found' ? `${app.name} could not be started: its program was not found on the PC.` : error.message, 'error');
    } finally {
      tile.classList.remove('launching');
    }
  }

  async function removeApp(app) {
    try {
      await api.removeApp(app.id);
      toast(`${app.name} removed`);
    } catch (error) {
      toast(error.code === 'app_not_found' ? `${app.name} was already removed.` : error.message, 'error');
    }
    await refresh();
  }

  editButton.addEventListener('click', () => {
    editing = !editing;
    editButton.textContent = editing ? 'Done' : 'Edit';
    editButton.setAttribute('aria-pressed', String(editing));
    render();
  });

  const name = h('input', { type: 'text', id: 'app-name', required: true, maxlength: '60', placeholder: 'Notepad', autocomplete: 'off' });
  const path = h('input', { type: 'text', id: 'app-path', required: true, placeholder: 'notepad.exe or C:\\Program Files\\…\\app.exe', autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false' });
  const appIcon = h('input', { type: 'text', id: 'app-icon', maxlength: '8', placeholder: DEFAULT_ICON, autocomplete: 'off' });
  const formMessage = h('p', { class: 'form-message', role: 'alert' });
  const form = h('form', { class: 'app-form', id: 'app-form', novalidate: true },
    h('label', {}, h('span', {}, 'Name'), name),
    h('label', {}, h('span', {}, 'Program'), path),
    h('label', {}, h('span', {}, 'Icon (an emoji)'), appIcon),
    formMessage,
    h('button', { type: 'submit', class: 'primary-button' }, icon('plus'), h('span', {}, 'Add app')));

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const entry = { name: name.value.trim(), path: path.value.trim() };
    if (!entry.name || !entry.path) {
      formMessage.textContent = 'Give the app a name and the program to start.';
      return;
    }
    if (appIcon.value.trim()) entry.icon = appIcon.value.trim();
    formMessage.textContent = '';
    try {
      const reply = await api.addApp(entry);
      toast(`${reply.app ? reply.app.name : entry.name} added`, 'ok');
      form.reset();
      await refresh();
    } catch (error) {
      formMessage.textContent = error.message;
    }
  });

  const element = h('section', { class: 'panel panel-apps', dataset: { panel: 'apps' } },
    h('div', { class: 'panel-head' }, h('h2', { class: 'panel-title' }, 'Apps'), editButton),
    status,
    list,
    h('details', { class: 'add-app' }, h('summary', {}, 'Add an app'), form));

  return { element, refresh, onShow: refresh };
}
