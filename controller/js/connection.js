// The control WebSocket: hello on open, ping for the round trip, automatic
// reconnection with backoff, and telling a refused handshake apart.
//
// A browser sees both admission refusals of the receiver (invalid token,
// another controller connected) only as a failed handshake, so after one the
// connection asks /api/pair/validate: a valid token means the receiver is
// busy with another controller; an invalid one means this phone must pair
// again. A session closed with 4001 means this device was revoked.
//
// Events (CustomEvent detail in brackets):
//   state   [{state, retryIn}]  connecting | open | reconnecting | busy | offline | unpaired
//   message [object]            every JSON message from the receiver
//   frame   [ArrayBuffer]       every binary frame
//   rtt     [milliseconds]
//   open                        after hello was sent

export const BACKOFF_START_MS = 500;
export const BACKOFF_MAX_MS = 8000;
const PING_INTERVAL_MS = 4000;
const CLOSE_REVOKED = 4001;

export function backoffDelay(attempt, random = Math.random) {
  const base = Math.min(BACKOFF_MAX_MS, BACKOFF_START_MS * 2 ** Math.max(0, attempt));
  return Math.round(base * (0.8 + 0.4 * random()));
}

export class Connection extends EventTarget {
  constructor({ api, url, token }) {
    super();
    this.api = api;
    this.url = url;
    this.token = token;
    this.ws = null;
    this.state = 'idle';
    this.attempt = 0;
    this.stopped = true;
    this._retryTimer = null;
    this._pingTimer = null;
    this.protocolVersion = '';
    this._onVisible = () => {
      if (document.visibilityState === 'visible' && !this.stopped && this.state !== 'open' && this.state !== 'connecting') {
        this.attempt = 0;
        this._connectNow();
      }
    };
  }

  get isOpen() {
    return this.ws !== null && this.ws.readyState === WebSocket.OPEN;
  }

  start() {
    if (!this.stopped) return;
    this.stopped = false;
    document.addEventListener('visibilitychange', this._onVisible);
    this._connectNow();
  }

  stop() {
    this.stopped = true;
    document.removeEventListener('visibilitychange', this._onVisible);
    clearTimeout(this._retryTimer);
    this._stopPing();
    if (this.ws) {
      const ws = this.ws;
      this.ws = null;
      ws.onopen = ws.onclose = ws.onmessage = ws.onerror = null;
      try { ws.close(1000); } catch { /* already closed */ }
    }
    this._setState('idle');
  }

  send(message) {
    if (!this.isOpen) return false;
    this.ws.send(JSON.stringify(message));
    return true;
  }

  _setState(state, retryIn = 0) {
    this.state = state;
    this.dispatchEvent(new CustomEvent('state', { detail: { state, retryIn } }));
  }

  _connectNow() {
    clearTimeout(this._retryTimer);
    if (this.stopped) return;
    if (this.ws) {
      const old = this.ws;
      this.ws = null;
      old.onopen = old.onclose = old.onmessage = old.onerror = null;
      try { old.close(); } catch { /* ignore */ }
    }
    this._setState('connecting');
    let ws;
    try {
      ws = new WebSocket(`${this.url}?token=${encodeURIComponent(this.token)}`);
    } catch {
      this._retry('offline');
      return;
    }
    ws.binaryType = 'arraybuffer';
    let opened = false;
    ws.onopen = () => {
      opened = true;
      this.attempt = 0;
      this.send({ t: 'hello' });
      this._startPing();
      this._setState('open');
      this.dispatchEvent(new Event('open'));
    };
    ws.onmessage = (event) => {
      if (typeof event.data !== 'string') {
        this.dispatchEvent(new CustomEvent('frame', { detail: event.data }));
        return;
      }
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      if (!message || typeof message !== 'object') return;
      if (message.t === 'hello') this.protocolVersion = String(message.v ?? '');
      if (message.t === 'pong' && typeof message.ts === 'number') {
        this.dispatchEvent(new CustomEvent('rtt', { detail: Math.max(0, performance.now() - message.ts) }));
      }
      this.dispatchEvent(new CustomEvent('message', { detail: message }));
    };
    ws.onclose = (event) => {
      if (this.ws !== ws) return;
      this.ws = null;
      this._stopPing();
      if (this.stopped) return;
      if (event.code === CLOSE_REVOKED) {
        this._setState('unpaired');
        return;
      }
      if (opened) {
        this._retry('reconnecting');
      } else {
        this._afterRefusedHandshake();
      }
    };
    this.ws = ws;
  }

  async _afterRefusedHandshake() {
    let valid;
    try {
      valid = await this.api.validate(this.token);
    } catch {
      this._retry('offline');
      return;
    }
    if (this.stopped) return;
    if (valid) {
      this._retry('busy');
    } else {
      this._setState('unpaired');
    }
  }

  _retry(state) {
    const delay = backoffDelay(this.attempt);
    this.attempt += 1;
    this._setState(state, delay);
    clearTimeout(this._retryTimer);
    this._retryTimer = setTimeout(() => this._connectNow(), delay);
  }

  _startPing() {
    this._stopPing();
    const ping = () => this.send({ t: 'ping', ts: performance.now() });
    ping();
    this._pingTimer = setInterval(ping, PING_INTERVAL_MS);
  }

  _stopPing() {
    clearInterval(this._pingTimer);
    this._pingTimer = null;
  }
}
