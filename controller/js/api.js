// The receiver's REST API. Every call resolves with the parsed JSON reply or
// rejects with an ApiError that carries the HTTP status, the receiver's code
// ({"detail": code}) and a sentence to show the user.

const MESSAGES = {
  invalid_token: 'This phone is no longer paired with the PC.',
  invalid_code: 'The PC did not accept that code: it may be wrong, already used or expired. Enter the code the PC shows now: it shows a fresh one whenever a code can no longer be used.',
  device_not_found: 'That device is not paired any more.',
  app_not_found: 'The PC could not start that app: it is not in the list or its program was not found.',
  monitor_not_found: 'That monitor is not connected any more.',
  no_filename: 'The file has no name.',
  file_too_large: 'The file is larger than the 100 MB limit.',
  upload_failed: 'The PC could not store the file.',
};

// "14:32": the minute from which a pause of `seconds` is over, in the
// phone's own time (rounded up, so that the time shown is never too early).
export function clockTimeAfter(seconds, now = new Date()) {
  const at = new Date(now.getTime() + Math.max(0, Number(seconds) || 0) * 1000);
  if (at.getSeconds() > 0 || at.getMilliseconds() > 0) at.setMinutes(at.getMinutes() + 1, 0, 0);
  return `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
}

// The sentence for a refusal whose body says more than its code.
function describeReply(status, data) {
  if (status === 429 && data && data.detail === 'pairing_paused') {
    return `Too many wrong codes: try again at ${clockTimeAfter(data.retry_after)}.`;
  }
  return describeFailure(status, data && data.detail);
}

export class ApiError extends Error {
  constructor(status, code, message) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
  }
}

export function describeFailure(status, detail) {
  if (typeof detail === 'string' && MESSAGES[detail]) return MESSAGES[detail];
  if (status === 0) return 'Cannot reach the PC. Check that Corvane is running and that the phone is on the same network.';
  if (status === 404) return 'The PC does not offer this feature.';
  if (status === 422) return 'The PC refused the request because a field is missing or not valid.';
  if (status >= 500) return 'Something went wrong on the PC.';
  return `The PC refused the request (${status}).`;
}

function failureCode(detail) {
  return typeof detail === 'string' ? detail : Array.isArray(detail) ? 'validation' : '';
}

export class Api {
  constructor(base = '') {
    this.base = base;
    this.token = '';
    // Called when a protected route answers 401: the pairing is gone.
    this.onUnauthorized = null;
  }

  headers(extra = {}) {
    return this.token ? { Authorization: `Bearer ${this.token}`, ...extra } : { ...extra };
  }

  async request(method, path, body) {
    const init = { method, headers: this.headers(), cache: 'no-store' };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(this.base + path, init);
    } catch {
      throw new ApiError(0, 'network', describeFailure(0));
    }
    let data = null;
    try {
      data = await response.json();
    } catch {
      data = null;
    }
    if (!response.ok) {
      const detail = data && data.detail;
      if (response.status === 401 && detail === 'invalid_token' && this.onUnauthorized) {
        this.onUnauthorized();
      }
      throw new ApiError(response.status, failureCode(detail), describeReply(response.status, data));
    }
    return data;
  }

  get(path) { return this.request('GET', path); }
  post(path, body) { return this.request('POST', path, body); }
  delete(path) { return this.request('DELETE', path); }

  status() { return this.get('/api/status'); }
  confirmPairing(code, deviceName) {
    return this.post('/api/pair/confirm', { code, device_name: deviceName });
  }
  async validate(token) {
    const reply = await this.get(`/api/pair/validate?token=${encodeURIComponent(token)}`);
    return Boolean(reply && reply.valid === true);
  }
  macros() { return this.get('/api/macros'); }
  monitors() { return this.get('/api/monitors'); }
  monitorSettings(settings) { return this.post('/api/monitors/settings', settings); }
  apps() { return this.get('/api/apps'); }
  launchApp(id) { return this.post('/api/apps/launch', { id }); }
  addApp(app) { return this.post('/api/apps', app); }
  removeApp(id) { return this.delete(`/api/apps/${encodeURIComponent(id)}`); }
  uploadDestinations() { return this.get('/api/upload/destinations'); }

  // Sends a file as the multipart part "file". fetch() cannot report upload
  // progress, so this uses XMLHttpRequest; onProgress gets (sent, total).
  upload(file, dest, onProgress) {
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open('POST', `${this.base}/api/upload?dest=${encodeURIComponent(dest)}`);
      for (const [name, value] of Object.entries(this.headers())) xhr.setRequestHeader(name, value);
      xhr.responseType = 'text';
      xhr.upload.onprogress = (event) => {
        if (onProgress) onProgress(event.loaded, event.lengthComputable ? event.total : file.size);
      };
      xhr.onload = () => {
        let data = null;
        try {
          data = JSON.parse(xhr.responseText);
        } catch {
          data = null;
        }
        if (xhr.status >= 200 && xhr.status < 300) {
          resolve(data);
          return;
        }
        const detail = data && data.detail;
        if (xhr.status === 401 && detail === 'invalid_token' && this.onUnauthorized) this.onUnauthorized();
        reject(new ApiError(xhr.status, failureCode(detail), describeReply(xhr.status, data)));
      };
      xhr.onerror = () => reject(new ApiError(0, 'network', 'The upload was interrupted. Check the connection and try again.'));
      xhr.onabort = () => reject(new ApiError(0, 'aborted', 'The upload was cancelled.'));
      const form = new FormData();
      form.append('file', file, file.name);
      xhr.send(form);
    });
  }
}
