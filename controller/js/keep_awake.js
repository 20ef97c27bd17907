// Keeps the phone's screen on while the app is connected to the PC. A page
// opened over the PC's plain http:// LAN address is not a secure context, so
// it has no wake lock; there a muted, inline, looping video does the same
// (phones keep the screen on while a video plays). Browsers may let such a
// video start only from a touch, so each touch tries again until it plays.
import { KEEP_AWAKE_MP4, KEEP_AWAKE_WEBM } from './keep_awake_media.js';

export class KeepAwake {
  constructor(doc = document) {
    this.doc = doc;
    this.wanted = false;
    this.lock = null;
    this.video = null;
    this._retry = () => this._apply();
    doc.addEventListener('pointerdown', this._retry, true);
    doc.addEventListener('visibilitychange', this._retry);
  }

  // How the screen is being kept on: 'wake-lock', 'video' or ''.
  get method() {
    if (this.lock && !this.lock.released) return 'wake-lock';
    if (this.video && !this.video.paused) return 'video';
    return '';
  }

  set(wanted) {
    this.wanted = wanted;
    this._apply();
  }

  async _apply() {
    const on = this.wanted && this.doc.visibilityState === 'visible';
    if (!on) {
      this._release();
      return;
    }
    if (this.method) return;
    if (navigator.wakeLock) {
      try {
        this.lock = await navigator.wakeLock.request('screen');
        if (!this.wanted) this._release();
        return;
      } catch {
        // Refused (battery saver, no permission): the video instead.
      }
    }
    const video = this._videoElement();
    try {
      await video.play();
      if (!this.wanted) this._release();
    } catch {
      // Not allowed without a touch yet; the next touch tries again.
    }
  }

  _release() {
    if (this.lock) {
      const lock = this.lock;
      this.lock = null;
      lock.release().catch(() => {});
    }
    if (this.video && !this.video.paused) this.video.pause();
  }

  _videoElement() {
    if (this.video) return this.video;
    const video = this.doc.createElement('video');
    video.id = 'keep-awake';
    video.muted = true;
    video.loop = true;
    video.playsInline = true;
    video.setAttribute('muted', '');
    video.setAttribute('playsinline', '');
    video.setAttribute('aria-hidden', 'true');
    video.className = 'keep-awake-video';
    for (const [src, type] of [[KEEP_AWAKE_MP4, 'video/mp4'], [KEEP_AWAKE_WEBM, 'video/webm']]) {
      const source = this.doc.createElement('source');
      source.src = src;
      source.type = type;
      video.append(source);
    }
    // A looping fragment that reports no duration may end instead of
    // looping: start it again.
    video.addEventListener('ended', () => { if (this.wanted) video.play().catch(() => {}); });
    this.doc.body.append(video);
    this.video = video;
    return video;
  }
}
