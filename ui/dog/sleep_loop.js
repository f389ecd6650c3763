// The sleep clip's player when the program can draw the sleep loop itself. Once the sleeping pet
// is fully on screen the page hands the loop over (the program draws it from a sprite sheet, far
// cheaper than the web view presenting video frames) and pauses and hides its own copy; before
// anything else is shown it takes the loop back where the program stopped, so that no frame is
// doubled or missing. Where the program cannot draw it (a browser, an older build) the clip simply
// plays as any other.
import { VideoClipPlayer } from './player.js';
import { FPS } from './pets.js';

export const LOOP_FPS = 12;
const STEP = FPS / LOOP_FPS; // clip frames per frame of the native loop
// Longest wait for the page's first frame on taking the loop back; the overlay goes regardless.
export const TAKE_BACK_MS = 1000;
// Longest wait for the program to answer one of the loop's commands.
export const ANSWER_MS = 1000;
// Longest wait, on taking the loop back, for the given-back clip to load its first frame; the
// program's loop goes on meanwhile.
export const LOAD_MS = 3000;
// How long the clip stays loaded after the pointer last moved over the sleeping pet.
export const NEAR_MS = 5000;

function errorText(err) {
  if (err && typeof err === 'object' && 'message' in err) return err.message;
  return String(err);
}

const BOX = ['x', 'y', 'width', 'height'];
const near = (p, q, keys) => keys.every((k) => Math.abs(p[k] - q[k]) < 0.01);

function sameArgs(a, b) {
  return !!a && !!b && a.left === b.left && a.shape === b.shape && a.beneath === b.beneath && near(a.box, b.box, BOX);
}

/**
 * The frame the native loop shows `ms` after it started on `start`, in clip frames: it steps at
 * LOOP_FPS through every STEP-th frame of a clip of `frames` frames, going round.
 */
export function loopFrame(start, ms, frames) {
  const k = Math.floor(start / STEP) + Math.floor((Math.max(0, ms) * LOOP_FPS) / 1000);
  // (a clip whose length is not known yet: counted on; the program goes round its sheet itself)
  return (frames > 0 ? k % Math.ceil(frames / STEP) : k) * STEP;
}

const finite = (n) => typeof n === 'number' && Number.isFinite(n);

/**
 * The `rest` of dog_ready's reply, or null when there is none or it is not one: the program's loop
 * (the arguments of the page's last show, with the clip frame it shows now) and what arrived for
 * the page while it was away, oldest first (each item is read where it is replayed).
 */
export function readRest(rest) {
  if (!rest || typeof rest !== 'object' || Array.isArray(rest)) return null;
  const { loop, away } = rest;
  if (!loop || typeof loop !== 'object' || !Array.isArray(away)) return null;
  const { box, frame, left, shape } = loop;
  if (!box || typeof box !== 'object') return null;
  const { x, y, width, height } = box;
  if (![x, y, width, height].every(finite) || !(width > 0 && height > 0)) return null;
  if (!Number.isInteger(frame) || frame < 0 || typeof left !== 'boolean' || typeof shape !== 'boolean') return null;
  return { loop: { frame, left, box: { x, y, width, height }, shape }, away };
}

/** The command's answer, or a rejection when none came in time. */
function answer(timers, promise, what) {
  return new Promise((resolve, reject) => {
    const timer = timers.setTimeout(() => reject(new Error(`no answer to ${what}`)), ANSWER_MS);
    Promise.resolve(promise).then(
      (v) => { timers.clearTimeout(timer); resolve(v); },
      (err) => { timers.clearTimeout(timer); reject(err); },
    );
  });
}

export class NativeLoopPlayer extends VideoClipPlayer {
  /**
   * deps: invoke(cmd, args) → promise that rejects when the command fails, log(text), now() → ms,
   * timers {setTimeout, clearTimeout}, left() → whether the pet faces left, shape() → whether the
   * program may shape the window's input from the loop (no card shown), beneath() (optional) →
   * whether the page paints something over the pet (a card, its shadow, its tail), which the program
   * then draws its loop beneath, onShape(on) → told once
   * the program shapes the input (true) and once it no longer does (false), backAgain() → told
   * when a take-back is complete, onNative(on) (optional) → told once the program draws the loop
   * (true) and as a take-back begins (false).
   */
  constructor(el, deps) {
    super(el, deps);
    this.n = deps;
    this.mode = 'page'; // 'page', 'handing' (show asked), 'native', 'taking' (take-back under way)
    this.frames = 0;
    this.sent = null; // the arguments of the last show the program took
    this.loop = null; // {frame, at}: where and when the program's loop (re)started
    this.showing = null; // a show in flight: resolves true when taken, false when refused
    this.again = false; // the arguments changed while a show was in flight
    this.back = null; // the take-back under way
    this.stopWhenBack = false;
    this.shaping = false;
    this.refusedLogged = false;
    this.refused = null; // why the program refused the last show, until one is taken
    this.nearTimer = null;
    // The clip's length in frames, once it is known (a page loaded under the program's loop learns
    // it as its clip loads).
    el.addEventListener('loadedmetadata', () => {
      const frames = Math.round(el.duration * FPS);
      if (Number.isFinite(frames) && frames > 0) this.frames = frames;
    });
  }

  /** The clip frame on screen now (the program's while it draws the loop). */
  currentFrame() {
    if (this.loop) return loopFrame(this.loop.frame, this.n.now() - this.loop.at, this.frames);
    return Math.round(super.time * FPS);
  }

  get time() {
    return this.loop ? this.currentFrame() / FPS : super.time;
  }

  get native() {
    return this.mode !== 'page';
  }

  /** Whether the program draws the loop now (no hand-over or take-back in flight). */
  get programDraws() {
    return this.mode === 'native';
  }

  /** The clip's length in frames, or 0 while it is not known. */
  clipFrames() {
    const frames = Math.round(this.el.duration * FPS);
    return Number.isFinite(frames) && frames > 0 ? frames : this.frames;
  }

  /** What of the player keeps a hand-over from starting now: names, [] when nothing does. */
  holds() {
    const out = [];
    if (this.mode === 'handing') out.push('a hand-over in flight');
    else if (this.mode === 'taking' || this.back) out.push('a take-back in flight');
    if (!(this.clipFrames() > 0)) out.push('the clip not loaded');
    return out;
  }

  /** A refusal of the program's, which only a later look tries again: [] or its name. */
  overdue() {
    return this.refused === null ? [] : [`refused (${this.refused})`];
  }

  /** The refusal is old: the next hand-over asks again. */
  forgive() {
    this.refused = null;
  }

  args(frame) {
    const r = this.el.getBoundingClientRect();
    return {
      frame,
      left: this.n.left() === true,
      box: { x: r.left, y: r.top, width: r.width, height: r.height },
      shape: this.n.shape() === true,
      beneath: this.n.beneath ? this.n.beneath() === true : false,
    };
  }

  tellNative(on) {
    if (this.n.onNative) this.n.onNative(on);
  }

  setShaping(on) {
    if (on === this.shaping) return;
    this.shaping = on;
    this.n.onShape(on);
  }

  /** Asks the program to draw the loop; resolves true when it took the order. */
  send(args) {
    const r = Promise.resolve().then(() => answer(this.n.timers, this.n.invoke('sleep_loop_show', args), 'sleep_loop_show'));
    return r.then(
      () => {
        this.sent = args;
        this.loop = { frame: args.frame, at: this.n.now() };
        this.refused = null;
        return true;
      },
      (err) => {
        this.refused = errorText(err);
        // an answer that never came may still come: make sure no loop is left drawn
        if (err instanceof Error && err.message.startsWith('no answer')) this.hideQuietly();
        if (!this.refusedLogged) {
          this.refusedLogged = true;
          this.n.log(`sleep loop: not drawn natively (${errorText(err)}); the page plays it`);
        }
        return false;
      },
    );
  }

  hideQuietly() {
    try {
      Promise.resolve(this.n.invoke('sleep_loop_hide')).catch(() => {});
    } catch {
      // nothing drawn then
    }
  }

  /** Hands the loop to the program, from the frame after the one shown now. */
  handOver() {
    if (this.mode !== 'page') return;
    const frames = this.clipFrames();
    if (!(frames > 0)) return;
    this.frames = frames;
    const args = this.args((Math.round(this.lastMediaTime * FPS) + 1) % frames);
    // The clip plays on under the program's picture until that is up (or refused): one stopped at its
    // end goes round first, as the program's loop does.
    if (this.el.ended) super.jump(0);
    this.mode = 'handing';
    this.showing = this.send(args).then((ok) => {
      this.showing = null;
      if (!ok) {
        this.mode = 'page';
        return false;
      }
      this.mode = 'native';
      super.pause();
      this.el.style.visibility = 'hidden';
      this.n.log(`sleep loop: handed over at f${args.frame}`);
      if (!this.back) {
        this.tellNative(true);
        this.setShaping(args.shape);
        if (this.again) this.refresh();
      }
      return true;
    });
  }

  /**
   * Takes on the loop the program draws already: the page was loaded anew under it. `loop` holds
   * the arguments of the last show the program took, with the clip frame it shows now. From here on
   * it is as after a hand-over: the page's clip paused, hidden and not loaded, an unchanged layout
   * sends nothing, a take-back loads the clip first.
   */
  adopt(loop) {
    if (this.mode !== 'page' || this.showing || this.back) return;
    this.sent = { frame: loop.frame, left: loop.left, box: { ...loop.box }, shape: loop.shape, beneath: false };
    this.loop = { frame: loop.frame, at: this.n.now() };
    this.mode = 'native';
    super.pause();
    this.el.style.visibility = 'hidden';
    this.tellNative(true);
    this.setShaping(loop.shape);
  }

  /** Sends the loop again when the box, the facing, the input shape or its layer changed. */
  refresh() {
    if (this.mode === 'handing') {
      this.again = true;
      return;
    }
    if (this.mode !== 'native' || this.back) return;
    this.again = false;
    const args = this.args(this.currentFrame());
    if (sameArgs(args, this.sent)) return;
    this.mode = 'handing';
    this.showing = this.send(args).then((ok) => {
      this.showing = null;
      this.mode = 'native';
      if (!ok) {
        // The program no longer takes the loop: the page plays it again.
        this.own();
        return false;
      }
      if (!this.back) {
        this.setShaping(args.shape);
        if (this.again) this.refresh();
      }
      return true;
    });
  }

  /**
   * Makes the page's own clip what is on screen again. Null when it already is, else a promise
   * that resolves (never rejects) once it is.
   */
  own() {
    if (this.mode === 'page' && !this.showing) return null;
    if (!this.back) {
      this.tellNative(false);
      this.back = this.takeBack().catch((err) => {
        this.mode = 'page';
        this.n.log(`sleep loop: taking back failed: ${errorText(err)}`);
      }).then(() => {
        this.back = null;
        if (this.stopWhenBack) {
          this.stopWhenBack = false;
          super.pause();
        }
        this.n.backAgain();
      });
    }
    return this.back;
  }

  async takeBack() {
    if (this.showing) await this.showing;
    // refused: the clip played on all along
    if (this.mode === 'page') return;
    const t0 = this.n.now();
    this.mode = 'taking';
    this.stopNear();
    try {
      // (given back while the program drew the loop) up to its first frame
      await this.loadedTo(2, 'loadeddata', LOAD_MS, 'load');
    } catch {
      // the seek below fails the same way and the overlay goes all the same
    }
    // (the program's loop went on while the clip loaded)
    let frame = loopFrame(this.loop ? this.loop.frame : 0, this.loop ? this.n.now() - this.loop.at : 0, this.frames);
    let told = false;
    try {
      const reply = await answer(this.n.timers, this.n.invoke('sleep_loop_take'), 'sleep_loop_take');
      if (reply && Number.isInteger(reply.frame) && reply.frame >= 0) {
        frame = reply.frame;
        told = true;
      }
    } catch {
      // no answer: go on from where the loop should be by now
    }
    this.loop = null;
    const next = this.frames > 0 ? (frame + 1) % this.frames : frame + 1;
    const el = this.el;
    el.style.visibility = '';
    let failed = null;
    try {
      // Shown under the program's frozen picture, playing from the frame after it.
      await super.seek(next / FPS);
      await new Promise((resolve, reject) => {
        const timer = this.n.timers.setTimeout(() => resolve(), TAKE_BACK_MS);
        super.play(() => {
          this.n.timers.clearTimeout(timer);
          resolve();
        }).catch((err) => {
          this.n.timers.clearTimeout(timer);
          reject(err);
        });
      });
    } catch (err) {
      failed = err;
    }
    // Told first: the window is to take the pointer the moment the program lets go of its input
    // shape (a second click of a double click comes right now), not only at the next probe.
    this.setShaping(false);
    try {
      await answer(this.n.timers, this.n.invoke('sleep_loop_hide'), 'sleep_loop_hide');
    } catch {
      // the overlay goes with the page's next show or load
    }
    this.mode = 'page';
    this.sent = null;
    const ms = Math.round(this.n.now() - t0);
    if (failed) this.n.log(`sleep loop: taking back at f${next} failed: ${errorText(failed)}`);
    else this.n.log(`sleep loop: taken back at f${next}${told ? '' : ' (frame guessed)'} in ${ms}ms`);
  }

  pause() {
    if (this.mode !== 'page' || this.showing) {
      // a stop while the program draws: the loop comes back first, then stops
      this.stopWhenBack = true;
      this.own();
      return;
    }
    super.pause();
  }

  jump(t) {
    // The clip goes round while it is the page's own, and while it plays on beneath a hand-over or
    // a take-back (its end may come before the program's answer does); never while the program
    // draws, nor for a clip paused beneath the program's picture.
    if (this.mode === 'native' || (this.mode !== 'page' && !this.el.ended)) return;
    super.jump(t);
  }

  warm(on) {
    // Given back only once the program draws the loop, and not while a take-back needs it.
    if (!on && (this.mode === 'handing' || this.mode === 'taking' || this.back || this.nearTimer !== null)) return;
    super.warm(on);
  }

  /**
   * The pointer moved over the sleeping pet (the window takes it only there): a press may follow,
   * whose hop needs the page's clip. It loads now and stays loaded until the pointer has been still
   * or away for NEAR_MS.
   */
  near() {
    if (this.mode !== 'native') return;
    this.stopNear();
    super.warm(true);
    this.nearTimer = this.n.timers.setTimeout(() => {
      this.nearTimer = null;
      if (this.mode === 'native' && !this.back) this.warm(false);
    }, NEAR_MS);
  }

  stopNear() {
    if (this.nearTimer !== null) this.n.timers.clearTimeout(this.nearTimer);
    this.nearTimer = null;
  }
}
