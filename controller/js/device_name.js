// A readable name for this phone, taken from the browser's user agent text
// ("Chrome on Pixel 8", "Safari on iPhone"). The receiver lists trusted
// devices under this name. The client-hints API would be more precise but
// exists only in secure contexts, and the app is served over plain HTTP.
const MAX_LENGTH = 60;

function browserName(ua) {
  if (/SamsungBrowser\//.test(ua)) return 'Samsung Internet';
  if (/EdgA?\/|Edg\//.test(ua)) return 'Edge';
  if (/OPR\/|Opera/.test(ua)) return 'Opera';
  if (/Firefox\/|FxiOS\//.test(ua)) return 'Firefox';
  if (/CriOS\/|Chrome\//.test(ua)) return 'Chrome';
  if (/Safari\//.test(ua)) return 'Safari';
  return 'Browser';
}

function deviceName(ua) {
  if (/iPhone/.test(ua)) return 'iPhone';
  if (/iPad/.test(ua)) return 'iPad';
  const android = /Android[^;)]*;\s*([^;)]+?)(?:\s+Build\/[^;)]*)?\)/.exec(ua);
  if (android) {
    const model = android[1].trim();
    // Reduced user agents carry "K" instead of the model.
    return model && model !== 'K' && !/^wv$/.test(model) ? model : 'Android';
  }
  if (/Android/.test(ua)) return 'Android';
  if (/Windows/.test(ua)) return 'Windows';
  if (/Macintosh|Mac OS X/.test(ua)) return 'Mac';
  if (/CrOS/.test(ua)) return 'Chromebook';
  if (/Linux/.test(ua)) return 'Linux';
  return '';
}

export function deviceNameFromUserAgent(ua) {
  const text = String(ua || '');
  const device = deviceName(text);
  const name = device ? `${browserName(text)} on ${device}` : browserName(text);
  return name.slice(0, MAX_LENGTH);
}
