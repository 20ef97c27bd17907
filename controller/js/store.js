// What the phone remembers between visits: the pairing token and the user's
// preferences, in local storage. Storage can be unavailable (private modes,
// full quota); the app then works for this visit only.
const TOKEN_KEY = 'corvane.token';
const SETTINGS_KEY = 'corvane.settings';

export const DEFAULT_SETTINGS = Object.freeze({
  sensitivity: 1.5,
  scrollSpeed: 1,
  naturalScroll: true,
  streamQuality: 70,
  streamFps: 30,
  streamBudgetKbps: 8000,
  keepAwake: true,
  gameKeys: false,
});

function read(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key, value) {
  try {
    if (value === null) globalThis.localStorage?.removeItem(key);
    else globalThis.localStorage?.setItem(key, value);
  } catch {
    // Not persisted; the value still holds for this visit through the caller.
  }
}

export function loadToken() {
  return read(TOKEN_KEY) || '';
}

export function saveToken(token) {
  write(TOKEN_KEY, token || null);
}

export function loadSettings() {
  let stored = {};
  try {
    stored = JSON.parse(read(SETTINGS_KEY) || '{}') || {};
  } catch {
    stored = {};
  }
  const settings = { ...DEFAULT_SETTINGS };
  for (const key of Object.keys(DEFAULT_SETTINGS)) {
    if (typeof stored[key] === typeof DEFAULT_SETTINGS[key]) settings[key] = stored[key];
  }
  if (![15, 30, 60].includes(settings.streamFps)) settings.streamFps = DEFAULT_SETTINGS.streamFps;
  if (!(Number.isInteger(settings.streamBudgetKbps) && settings.streamBudgetKbps >= 0)) {
    settings.streamBudgetKbps = DEFAULT_SETTINGS.streamBudgetKbps;
  }
  return settings;
}

export function saveSettings(settings) {
  write(SETTINGS_KEY, JSON.stringify(settings));
}
