// The files panel: pick files on the phone and store them in one of the
// PC's folders (GET /api/upload/destinations, POST /api/upload), with
// progress, the name the PC stored each file under, and failures in words.
import { h, clear } from './dom.js';
import { icon } from './icons.js';

export const MAX_UPLOAD_BYTES = 104857600;

export function formatBytes(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

function uploadFailure(error, name) {
  switch (error.code) {
    case 'file_too_large': return `“${name}” is larger than the 100 MB limit.`;
    case 'upload_failed': return `The PC could not store “${name}”. Its disk may be full or the folder not writable.`;
    case 'no_filename': return 'The file has no name, so the PC cannot store it.';
    default: return error.message;
  }
}

export function createFilesPanel({ api }) {
  let destinations = [];
  let chosen = 'downloads';
  const choices = h('div', { class: 'dest-choices', id: 'dest-choices', role: 'radiogroup', 'aria-label': 'Destination folder' });
  const status = h('p', { class: 'panel-status' }, 'Loading…');
  const picker = h('input', { type: 'file', id: 'file-picker', multiple: true, class: 'visually-hidden' });
  const pick = h('label', { for: 'file-picker', class: 'primary-button pick-button' },
    icon('files'), h('span', {}, 'Choose files to send'));
  const uploads = h('ul', { class: 'upload-list', id: 'upload-list' });

  function drawDestinations() {
    clear(choices);
    status.hidden = destinations.length > 0;
    for (const dest of destinations) {
      const input = h('input', { type: 'radio', name: 'dest', value: dest.id, checked: dest.id === chosen });
      input.addEventListener('change', () => { chosen = dest.id; });
      choices.append(h('label', { class: 'dest-choice' }, input,
        h('span', { class: 'dest-label' }, dest.label),
        h('span', { class: 'dest-path' }, dest.path)));
    }
  }

  async function refresh() {
    try {
      const reply = await api.uploadDestinations();
      destinations = Array.isArray(reply.destinations) ? reply.destinations : [];
      if (!destinations.some((d) => d.id === chosen) && destinations.length) chosen = destinations[0].id;
    } catch (error) {
      destinations = [];
      status.textContent = error.message;
    }
    drawDestinations();
  }

  async function send(file) {
    const bar = h('progress', { max: '100', value: '0' });
    const percent = h('span', { class: 'upload-percent' }, '0%');
    const result = h('p', { class: 'upload-result' }, `Waiting… ${formatBytes(file.size)}`);
    const item = h('li', { class: 'upload-item', dataset: { state: 'waiting' } },
      h('div', { class: 'upload-head' }, h('span', { class: 'upload-name' }, file.name), percent), bar, result);
    uploads.prepend(item);
    if (file.size > MAX_UPLOAD_BYTES) {
      item.dataset.state = 'error';
      result.textContent = `“${file.name}” is larger than the 100 MB limit.`;
      return;
    }
    item.dataset.state = 'sending';
    result.textContent = `Sending ${formatBytes(file.size)}…`;
    try {
      const reply = await api.upload(file, chosen, (sent, total) => {
        const p = total > 0 ? Math.min(100, Math.round((sent / total) * 100)) : 0;
        bar.value = p;
        percent.textContent = `${p}%`;
        item.dataset.maxProgress = String(Math.max(Number(item.dataset.maxProgress || 0), p));
      });
      bar.value = 100;
      percent.textContent = '100%';
      item.dataset.state = 'done';
      const folder = destinations.find((d) => d.id === chosen);
      result.textContent = `Saved as “${reply.filename}” (${formatBytes(reply.size)})${folder ? ` in ${folder.label}` : ''}.`;
      result.title = reply.path;
    } catch (error) {
      item.dataset.state = 'error';
      result.textContent = uploadFailure(error, file.name);
    }
  }

  picker.addEventListener('change', async () => {
    const files = Array.from(picker.files || []);
    picker.value = '';
    for (const file of files) await send(file);
  });

  const element = h('section', { class: 'panel panel-files', dataset: { panel: 'files' } },
    h('h2', { class: 'panel-title' }, 'Send files to the PC'),
    h('p', { class: 'section-title' }, 'Save into'),
    status, choices,
    picker, pick,
    h('p', { class: 'hint' }, 'Up to 100 MB per file. Files go into a Corvane folder; an existing file is never replaced.'),
    uploads);

  return { element, refresh, onShow: refresh };
}
