// The clip player: what the phase machine needs of a clip, over a <video> element. Loops and
// ranges are driven from here (seek back on the end) rather than by the element's own loop,
// which some engines wrap early.

function mediaErrorText(el) {
  const e = el.error;
  if (!e) return 'media error';
  return e.message ? `media error ${e.code}: ${e.message}` : `media error ${e.code}`;
}

export class VideoClipPlayer {
  constructor(el) {
    this.el = el;
    this.source = Promise.resolve();
    this.onFrameHandler = null;
    this.onEndedHandler = null;
    this.waiter = null;
    this.lastFallbackTime = -1;
    this.rafId = 0;
    el.muted = true;
    el.playsInline = true;
    el.preload = 'auto';
    el.addEventListener('ended', () => this.onEndedHandler && this.onEndedHandler());
    if (typeof el.requestVideoFrameCallback === 'function') {
      const tick = (_now, meta) => {
        el.requestVideoFrameCallback(tick);
        this.presented(meta && Number.isFinite(meta.mediaTime) ? meta.mediaTime : el.currentTime);
      };
      el.requestVideoFrameCallback(tick);
    } else {
      // Without a callback per presented frame: watch the clock while playing, once per repaint.
      el.addEventListener('playing', () => {
        const w = this.waiter;
        this.waiter = null;
        if (w) w();
        this.startFallbackLoop();
      });
    }
  }

  startFallbackLoop() {
    if (this.rafId) return;
    const step = () => {
      this.rafId = 0;
      if (this.el.paused || this.el.ended) return;
      const t = this.el.currentTime;
      if (t !== this.lastFallbackTime) {
        this.lastFallbackTime = t;
        this.presented(t);
      }
      this.rafId = requestAnimationFrame(step);
    };
    this.rafId = requestAnimationFrame(step);
  }

  presented(mediaTime) {
    const w = this.waiter;
    this.waiter = null;
    if (w) w();
    if (this.onFrameHandler) this.onFrameHandler(mediaTime);
  }

  /**
   * Points the player at a source; `url` may be a promise of the address. With `attach` false the
   * element loads it only when asked (warm or seek).
   */
  load(url, attach = true) {
    this.url = Promise.resolve(url);
    this.url.catch(() => {});
    this.attached = false;
    this.source = attach ? this.attach() : this.url.then(() => {});
    this.source.catch(() => {});
    return this.source;
  }

  attach() {
    if (!this.attached) {
      this.attached = true;
      this.source = this.url.then((u) => {
        if (this.attached && this.el.getAttribute('src') !== u) this.el.src = u;
      });
      this.source.catch(() => {});
    }
    return this.source;
  }

  /** Keeps the clip loaded and ready to seek, or lets it give back its decoder. */
  warm(on) {
    if (on) {
      this.attach();
    } else if (this.attached && this.el.paused) {
      this.attached = false;
      this.el.removeAttribute('src');
      this.el.load();
    }
  }

  /** Sets the playback rate, kept across reloads of the element. */
  setRate(rate) {
    this.el.defaultPlaybackRate = rate;
    this.el.playbackRate = rate;
  }

  get time() {
    return this.el.currentTime;
  }

  get paused() {
    return this.el.paused;
  }

  pause() {
    this.el.pause();
  }

  /** Pauses and seeks to t seconds; resolves when the frame there is ready. */
  async seek(t) {
    const el = this.el;
    el.pause();
    await this.attach();
    if (!el.currentSrc && !el.src) throw new Error('no source');
    if (el.readyState < 1) {
      if (el.networkState === el.NETWORK_EMPTY) el.load();
      await new Promise((resolve, reject) => {
        const ok = () => { off(); resolve(); };
        const bad = () => { off(); reject(new Error(mediaErrorText(el))); };
        const off = () => {
          el.removeEventListener('loadedmetadata', ok);
          el.removeEventListener('error', bad);
        };
        el.addEventListener('loadedmetadata', ok);
        el.addEventListener('error', bad);
        if (el.error) bad();
      });
    }
    await new Promise((resolve, reject) => {
      const ok = () => { off(); resolve(); };
      const bad = () => { off(); reject(new Error(mediaErrorText(el))); };
      const off = () => {
        el.removeEventListener('seeked', ok);
        el.removeEventListener('error', bad);
      };
      el.addEventListener('seeked', ok);
      el.addEventListener('error', bad);
      el.currentTime = t;
    });
  }

  /** Starts playback; `firstFrame` runs once when the first new frame is presented. */
  play(firstFrame) {
    this.waiter = firstFrame || null;
    return this.el.play();
  }

  /** Jumps to t seconds and keeps playing (a loop or a range going round). */
  jump(t) {
    this.el.currentTime = t;
    if (this.el.paused) this.el.play().catch(() => {});
  }

  onFrame(handler) {
    this.onFrameHandler = handler;
  }

  onEnded(handler) {
    this.onEndedHandler = handler;
  }
}
