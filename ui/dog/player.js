// The clip player: what the phase machine needs of a clip, over a <video> element. Loops and
// ranges are driven from here (seek back on the end) rather than by the element's own loop,
// which some engines wrap early.
//
// Every wait on the element is bounded. Under load WebKit now and then never sends what the player
// waits for: a seek that reports `seeking` but never `seeked`, a clip that plays without presenting
// a frame, a clip that stops at its end without `ended`. The player then goes on as the event would
// have had it (the clip's own clock says where it is) and logs one line "clip: <id> <what> late,
// going on".

/** How long the player waits for the element before it goes on without it, in ms. */
export const WAITS = {
  metadata: 5000, // a loading clip's metadata (the seek is then asked for anyway)
  seek: 1500, // a seek's `seeked`: asked for again once, then taken as done where the element is
  firstFrame: 1000, // the first frame presented after play
  frames: 500, // the next presented frame while the clip plays
  end: 1000, // `ended` once the clip's clock is at its end
  stall: 8000, // a clock that stands still past the time the clip should have ended
};
// How often a playing clip's clock is looked at.
export const WATCH_MS = 250;

const DEFAULT_TIMERS = {
  setTimeout: (f, ms) => setTimeout(f, ms),
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (f, ms) => setInterval(f, ms),
  clearInterval: (id) => clearInterval(id),
};

function mediaErrorText(el) {
  const e = el.error;
  if (!e) return 'media error';
  return e.message ? `media error ${e.code}: ${e.message}` : `media error ${e.code}`;
}

export class VideoClipPlayer {
  /** deps (all optional): timers {setTimeout, clearTimeout, setInterval, clearInterval}, now() → ms, log(text). */
  constructor(el, deps = {}) {
    this.el = el;
    this.io = {
      timers: deps.timers || DEFAULT_TIMERS,
      now: deps.now || (() => performance.now()),
      log: deps.log || (() => {}),
    };
    this.source = Promise.resolve();
    this.onFrameHandler = null;
    this.onEndedHandler = null;
    this.waiter = null;
    this.waiterTimer = null;
    this.lastFallbackTime = -1;
    this.rafId = 0;
    this.frameRequest = 0;
    this.seeks = 0;
    this.lastMediaTime = 0;
    this.presentedAt = -Infinity;
    // The play being watched (from a play or a jump to a pause, a seek or its end), and the
    // number of the last play whose end was reported.
    this.watched = null;
    this.watchTimer = null;
    this.plays = 0;
    this.endedPlay = -1;
    // The fallbacks taken and not yet followed by the real event: each is logged once.
    this.lateSaid = new Set();
    el.muted = true;
    el.playsInline = true;
    el.preload = 'auto';
    el.addEventListener('ended', () => {
      this.onTime('ended');
      this.ended();
    });
    el.addEventListener('seeked', () => this.onTime('seeked'));
    el.addEventListener('loadedmetadata', () => this.onTime('metadata'));
    this.frameCallbacks = typeof el.requestVideoFrameCallback === 'function';
    if (this.frameCallbacks) {
      // A clip that stopped by itself (its end, an error) needs no more frame callbacks.
      el.addEventListener('pause', () => {
        if (this.idle()) this.disarm();
      });
    } else {
      // Without a callback per presented frame: watch the clock while playing, once per repaint.
      el.addEventListener('playing', () => {
        const w = this.takeWaiter();
        if (w) w();
        this.startFallbackLoop();
      });
    }
  }

  /** Paused, not seeking and nobody waiting for a frame: nothing new will be presented. */
  idle() {
    return this.el.paused && this.seeks === 0 && !this.el.seeking && !this.waiter;
  }

  /** Logs a fallback, once until the event it stood in for comes again. */
  late(what, detail = '') {
    if (this.lateSaid.has(what)) return;
    this.lateSaid.add(what);
    this.io.log(`clip: ${this.el.id} ${what} late, going on${detail}`);
  }

  onTime(what) {
    this.lateSaid.delete(what);
  }

  /**
   * Asks for a callback on the next presented frame, only while the clip plays or seeks: one
   * left pending on a still clip keeps some engines painting the page at full rate.
   */
  arm() {
    if (!this.frameCallbacks || this.frameRequest) return;
    this.frameRequest = this.el.requestVideoFrameCallback((_now, meta) => {
      this.frameRequest = 0;
      if (!this.idle()) this.arm();
      this.onTime('frames');
      this.presented(meta && Number.isFinite(meta.mediaTime) ? meta.mediaTime : this.el.currentTime);
    });
  }

  disarm() {
    if (!this.frameRequest) return;
    if (typeof this.el.cancelVideoFrameCallback === 'function') this.el.cancelVideoFrameCallback(this.frameRequest);
    this.frameRequest = 0;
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
    this.lastMediaTime = mediaTime;
    this.presentedAt = this.io.now();
    const w = this.takeWaiter();
    if (w) {
      this.onTime('first frame');
      w();
    }
    if (this.onFrameHandler) this.onFrameHandler(mediaTime);
  }

  /** The first-frame waiter, taken (it runs once), or null. */
  takeWaiter() {
    const w = this.waiter;
    this.waiter = null;
    if (this.waiterTimer !== null) this.io.timers.clearTimeout(this.waiterTimer);
    this.waiterTimer = null;
    return w;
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
      this.disarm();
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
    this.takeWaiter();
    this.unwatch();
    if (this.idle()) this.disarm();
  }

  /** Pauses and seeks to t seconds; resolves when the frame there is ready (or is late). */
  async seek(t) {
    this.takeWaiter();
    this.unwatch();
    this.seeks += 1;
    this.arm();
    try {
      await this.seekTo(t);
    } finally {
      this.seeks -= 1;
    }
  }

  /**
   * Attaches the source and waits until the element has reached `state` (its readyState), for at most
   * `ms` (then logged as `what` late); rejects without a source or on a media error.
   */
  async loadedTo(state, event, ms, what) {
    const el = this.el;
    await this.attach();
    if (!el.currentSrc && !el.src) throw new Error('no source');
    if (el.readyState >= state) return;
    if (el.networkState === el.NETWORK_EMPTY) el.load();
    if (await this.until(event, ms)) this.onTime(what);
    else this.late(what);
  }

  async seekTo(t) {
    const el = this.el;
    el.pause();
    await this.loadedTo(1, 'loadedmetadata', WAITS.metadata, 'metadata');
    // A seek that never reports done is asked for once more, then taken as done where it is.
    for (let ask = 0; ask < 2; ask += 1) {
      if (await this.until('seeked', WAITS.seek, () => { el.currentTime = t; })) return;
    }
    this.late('seeked', ` at ${el.currentTime.toFixed(2)}s (asked for ${t.toFixed(2)}s)`);
  }

  /**
   * Runs `start`, then waits for the element's event `name`: true when it came, false when `ms`
   * passed first; rejects on a media error.
   */
  until(name, ms, start) {
    const el = this.el;
    const timers = this.io.timers;
    return new Promise((resolve, reject) => {
      let timer = null;
      const finish = (settle) => {
        el.removeEventListener(name, ok);
        el.removeEventListener('error', bad);
        if (timer !== null) timers.clearTimeout(timer);
        settle();
      };
      const ok = () => finish(() => resolve(true));
      const bad = () => finish(() => reject(new Error(mediaErrorText(el))));
      el.addEventListener(name, ok);
      el.addEventListener('error', bad);
      if (el.error) {
        bad();
        return;
      }
      timer = timers.setTimeout(() => finish(() => resolve(false)), ms);
      if (start) start();
    });
  }

  /**
   * Starts playback; `firstFrame` runs once when the first new frame is presented, or after
   * WAITS.firstFrame if none is.
   */
  play(firstFrame) {
    this.takeWaiter();
    this.waiter = firstFrame || null;
    if (this.waiter) {
      this.waiterTimer = this.io.timers.setTimeout(() => {
        this.waiterTimer = null;
        const w = this.takeWaiter();
        if (!w) return;
        this.late('first frame');
        w();
      }, WAITS.firstFrame);
    }
    const r = this.el.play();
    this.arm();
    this.watch();
    return r;
  }

  /** Jumps to t seconds and keeps playing (a loop or a range going round). */
  jump(t) {
    this.el.currentTime = t;
    if (this.el.paused) this.el.play().catch(() => {});
    this.arm();
    this.watch();
  }

  onFrame(handler) {
    this.onFrameHandler = handler;
  }

  onEnded(handler) {
    this.onEndedHandler = handler;
  }

  // ----- the watch over a playing clip -----

  /** Starts watching the play that begins now, from where the element is. */
  watch() {
    this.unwatch();
    this.plays += 1;
    const now = this.io.now();
    this.watched = { play: this.plays, from: now, t: this.el.currentTime, movedAt: now, endAt: null, due: null };
    this.watchTimer = this.io.timers.setInterval(() => this.check(), WATCH_MS);
  }

  unwatch() {
    this.watched = null;
    if (this.watchTimer !== null) this.io.timers.clearInterval(this.watchTimer);
    this.watchTimer = null;
  }

  /** When the play should be over by the clip's clock from time t at `now` (ms), or null if not known. */
  dueFrom(t, now) {
    const d = this.el.duration;
    const rate = this.el.playbackRate;
    if (!Number.isFinite(d) || !(rate > 0)) return null;
    return now + (Math.max(0, d - t) / rate) * 1000 + WAITS.end;
  }

  check() {
    const w = this.watched;
    if (!w) return;
    const el = this.el;
    const now = this.io.now();
    const t = el.currentTime;
    if (t !== w.t) {
      w.t = t;
      w.movedAt = now;
    }
    // No frame presented for a while (the first one has its own bound): go on from the clock and
    // ask for a frame callback afresh. A hidden page presents nothing and is left alone.
    if (
      this.frameCallbacks && !this.waiter && !el.paused && el.ownerDocument.visibilityState !== 'hidden' &&
      now - Math.max(w.from, this.presentedAt) >= WAITS.frames
    ) {
      this.late('frames');
      this.disarm();
      this.arm();
      this.presented(t);
      if (this.watched !== w) return;
    }
    // The end: at it without `ended`, or past the time it should have ended with a clock that has
    // stood still for long (a clock that moves, however slowly, is waited for: the rest of the
    // clip, a pounce's cues say, must still play).
    const d = el.duration;
    if (el.ended || (Number.isFinite(d) && t >= d - 0.001)) {
      if (w.endAt === null) w.endAt = now;
      if (now - w.endAt >= WAITS.end) this.ended(` at ${t.toFixed(2)}s`);
      return;
    }
    if (w.due === null) {
      w.due = this.dueFrom(w.t, w.movedAt);
      // a clip that never says how long it is ends as one that has nothing to play
      if (w.due === null && now - w.from >= WAITS.metadata + WAITS.end) w.due = now;
      if (w.due === null) return;
    }
    if (now < w.due) return;
    if (now - w.movedAt < WAITS.stall) return;
    this.ended(` at ${t.toFixed(2)}s (stalled)`);
  }

  /** The end of the play: reported once, by the element's `ended` or by the watch (`late`). */
  ended(late = null) {
    if (this.endedPlay === this.plays) return;
    this.endedPlay = this.plays;
    this.unwatch();
    if (late !== null) this.late('ended', late);
    if (this.onEndedHandler) this.onEndedHandler();
  }
}
