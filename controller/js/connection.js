// The control WebSocket: hello on open, a ping about once a second while the
// page is visible (the round trip is shown, and the steady traffic keeps the
// phone's Wi-Fi out of power saving), automatic reconnection with backoff,
// and telling a refused handshake apart.
//
// A phone that wakes up (the page shown again, restored from the back-forward
// cache, resumed after being frozen, or back online) reconnects at once
// instead of waiting out the backoff; a session that stops answering pings is
// given up and reconnected.
//
// The ping is also the heartbeat by which the receiver knows the phone is in
// use: a session that sends nothing for the receiver's silence limit (10 s)
// is ended, whatever the socket says. A hidden page closes its socket, so a
// phone in a pocket never keeps another phone out, and connects again as
// soon as it is shown.
//
// A browser sees both admission refusals of the receiver (invalid token,
// another controller connected) only as a failed handshake, so after one the
// connection asks /api/pair/validate: a valid token means the receiver is
// busy with another controller; an invalid one means this phone must pair
// again. A session closed with 4001 means this device was revoked; with 4002
// that another phone took over. takeOver() connects with take_over=1, which
// ends the other phone's session.
//
// Events (CustomEvent detail in brackets):
//   state   [{state, retryIn}]  connecting | open | reconnecting | busy | taken_over |
//                               offline | unpaired | hidden
//   message [object]            every JSON message from the receiver
//   frame   [ArrayBuffer]       every binary frame
//   rtt     [milliseconds]
//   open                        after hello was sent

export const BACKOFF_START_MS = 500;
export const BACKOFF_MAX_MS = 8000;
// A phone waiting for the slot asks more often than the backoff's cap: the
// slot may come free at any moment (the other phone left, or went silent).
// Each refusal is a warning line in the receiver's log, so not too often.
export const BUSY_RETRY_MAX_MS = 4000;
// Well under the receiver's silence limit of 10 s.
export const HEARTBEAT_INTERVAL_MS = 1000;
// No pong for this long: the connection is dead even if the socket says open.
const PONG_TIMEOUT_MS = 3500;
const CLOSE_REVOKED = 4001;
const CLOSE_TAKEN_OVER = 4002;

const WAKE_EVENTS = () => [
  [document, 'visibilitychange'], [document, 'resume'], [window, 'pageshow'], [window, 'online'],
];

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
    this._lastPong = 0;
    this._takeOver = false;
    // Set once another phone took over, until this one is in control again.
    this.takenOver = false;
    this._onWake = () => this._wake();
  }

  get isOpen() {
    return this.ws !== null && this.ws.readyState === WebSocket.OPEN;
  }

  start() {
    if (!this.stopped) return;
    this.stopped = false;
    for (const [target, type] of WAKE_EVENTS()) target.addEventListener(type, this._onWake);
    this._connectNow();
  }

  stop() {
    this.stopped = true;
    for (const [target, type] of WAKE_EVENTS()) target.removeEventListener(type, this._onWake);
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

  // Ends the other phone's session and connects in its place.
  takeOver() {
    if (this.stopped) return;
    this._takeOver = true;
    this.attempt = 0;
    this._connectNow();
  }

  // The page is back (shown, restored, resumed or online): ping an open
  // session to learn at once whether it still lives, and connect now when
  // there is none. A hidden page lets go of its session.
  _wake() {
    if (this.stopped) return;
    if (document.visibilityState !== 'visible') {
      this._hide();
      return;
    }
    if (this.isOpen) {
      this._startPing();
    } else if (this.state !== 'connecting') {
      this.attempt = 0;
      this._connectNow();
    }
  }

  _setState(state, retryIn = 0) {
    this.state = state;
    this.dispatchEvent(new CustomEvent('state', { detail: { state, retryIn } }));
  }

  _dropSocket() {
    if (!this.ws) return;
    const old = this.ws;
    this.ws = null;
    old.onopen = old.onclose = old.onmessage = old.onerror = null;
    try { old.close(1000); } catch { /* ignore */ }
  }

  _hide() {
    clearTimeout(this._retryTimer);
    this._stopPing();
    this._dropSocket();
    if (this.state !== 'hidden') this._setState('hidden');
  }

  _connectNow() {
    clearTimeout(this._retryTimer);
    if (this.stopped) return;
    if (document.visibilityState !== 'visible') {
      this._hide();
      return;
    }
    this._dropSocket();
    this._setState('connecting');
    const takeOver = this._takeOver;
    this._takeOver = false;
    let ws;
    try {
      ws = new WebSocket(`${this.url}?token=${encodeURIComponent(this.token)}${takeOver ? '&take_over=1' : ''}`);
    } catch {
      this._retry('offline');
      return;
    }
    ws.binaryType = 'arraybuffer';
    let opened = false;
    ws.onopen = () => {
      opened = true;
      this.attempt = 0;
      this.takenOver = false;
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
      if (message.t === 'pong') this._lastPong = performance.now();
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
      if (event.code === CLOSE_TAKEN_OVER) {
        // Waits like a phone that found the slot taken, and is back in
        // control by itself once the other phone lets go.
        this.takenOver = true;
        this.attempt = 0;
        this._retry('taken_over');
        return;
      }
      if (opened) {
        // A session that was up: the first try goes at once (the receiver
        // may be back already, or the phone just woke up).
        this.attempt = 0;
        this._retry('reconnecting', 0);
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
      this._retry(this.takenOver ? 'taken_over' : 'busy', Math.min(BUSY_RETRY_MAX_MS, backoffDelay(this.attempt++)));
    } else {
      this._setState('unpaired');
    }
  }

  // Tries again after the backoff, or after `delay` when given; a given
  // delay (an immediate first try) does not count as an attempt, so a try
  // that fails goes on with the shortest backoff.
  _retry(state, delay) {
    if (delay === undefined) {
      delay = backoffDelay(this.attempt);
      this.attempt += 1;
    }
    this._setState(state, delay);
    clearTimeout(this._retryTimer);
    this._retryTimer = setTimeout(() => this._connectNow(), delay);
  }

  _startPing() {
    this._stopPing();
    if (document.visibilityState !== 'visible') return;
    this._lastPong = performance.now();
    const ping = () => {
      if (performance.now() - this._lastPong > PONG_TIMEOUT_MS && this.ws) {
        // Silent for too long (the receiver went away while the phone
        // slept): drop the socket and connect again.
        this._stopPing();
        this.attempt = 0;
        this._connectNow();
        return;
      }
      this.send({ t: 'ping', ts: performance.now() });
    };
    ping();
    this._pingTimer = setInterval(ping, HEARTBEAT_INTERVAL_MS);
  }

  _stopPing() {
    clearInterval(this._pingTimer);
    this._pingTimer = null;
  }
}
