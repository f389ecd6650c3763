// The pointer: whether the window lets it through (probed every 33 ms), petting, dragging and
// the double click that toggles the TV.
import { hopFor } from './hop.js';

export const PROBE_MS = 33;
export const DRAG_PX = 4;
export const DRAG_END_MS = 350;
// A drag the window manager has not moved the window for this long after it began is over: the drag
// never started, or ended before its first move. (Its release goes to the window manager, not here.)
export const DRAG_START_MS = 1000;

/** The decision of one probe: a point inside the window over the pet or a card. */
export function probeHit(reply, winW, winH, hitAt) {
  if (!Array.isArray(reply) || reply.length < 2) return false;
  const [x, y] = reply;
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return false;
  if (x < 0 || x > winW || y < 0 || y > winH) return false;
  return hitAt(x, y);
}

export class Pointer {
  /**
   * deps: win (the window), native (the bridge), overlayHit(x, y), bodyHit(x, y), clipBox() →
   * the visible clip's box or null, geo(), area (the pet area), toggleTv(), idle() → true when
   * nothing can be hit, onBusy(busy) → told when a press, drag or hop begins or may have ended,
   * shown() (optional) → a promise that resolves once the page's own picture of the pet is on screen
   * (the hop moves that), or null when it already is, invoke, timers, now() (optional) → ms.
   */
  constructor(deps) {
    this.d = deps;
    this.ignoring = true;
    this.press = null;
    this.movedTimer = null;
    this.dragTimer = null;
    this.probeTimer = null;
    this.probing = true;
    this.started = false;
    this.hop = null;
    this.hopDue = null; // a hop waiting for the page's picture of the pet
    this.lastInput = -Infinity; // when the last press, release or move of the window came (ms)
  }

  noteInput() {
    if (this.d.now) this.lastInput = this.d.now();
  }

  /**
   * Whether the window's pass-through is decided here by probing the cursor; off while the
   * program shapes the window's input itself.
   */
  setProbing(on) {
    this.probing = on;
    if (on && this.started && this.probeTimer === null) {
      this.probeTimer = this.d.timers.setInterval(() => this.probe(), PROBE_MS);
    } else if (!on && this.probeTimer !== null) {
      this.d.timers.clearInterval(this.probeTimer);
      this.probeTimer = null;
    }
  }

  /** What is under way of a press, a drag and a hop: their names, [] when none is. */
  holds() {
    const out = [];
    if (this.press) out.push(this.press.drag ? 'drag' : 'press');
    if (this.hopDue !== null || (this.hop !== null && this.hop.playState === 'running')) out.push('hop');
    return out;
  }

  /** A press, a drag or a hop under way. */
  busy() {
    return this.holds().length > 0;
  }

  /**
   * Lets go of a press, a drag and a hop that outlived what they stood for (a release that never
   * came): a later release is no click, a hop waiting for the page's picture does not come.
   */
  forget() {
    this.press = null;
    if (this.dragTimer !== null) this.d.timers.clearTimeout(this.dragTimer);
    this.dragTimer = null;
    this.hopDue = null;
    const hop = this.hop;
    this.hop = null;
    if (hop) hop.cancel();
  }

  changed() {
    if (this.d.onBusy) this.d.onBusy(this.busy());
  }

  start() {
    const win = this.d.win;
    win.addEventListener('mousedown', (e) => this.down(e));
    win.addEventListener('mousemove', (e) => this.move(e));
    win.addEventListener('mouseup', (e) => this.up(e));
    const w = this.d.native && this.d.native.window;
    if (w && typeof w.onMoved === 'function') {
      try {
        w.onMoved(() => this.moved());
      } catch {
        // no moved notifications: drags simply end silently
      }
    }
    this.started = true;
    this.setProbing(this.probing);
  }

  probe() {
    // Nothing to hit and already letting the pointer through: the answer cannot change anything.
    if (this.ignoring && this.d.idle()) return;
    let r;
    try {
      r = this.d.invoke('cursor_probe');
    } catch {
      return;
    }
    if (!r || typeof r.then !== 'function') return;
    r.then((reply) => {
      const win = this.d.win;
      const hit = probeHit(reply, win.innerWidth, win.innerHeight,
        (x, y) => this.d.overlayHit(x, y) || this.d.bodyHit(x, y));
      if (hit !== this.ignoring) return;
      this.setIgnoring(!hit);
    }, () => {});
  }

  setIgnoring(ignore) {
    const w = this.d.native && this.d.native.window;
    if (!w || typeof w.setIgnoreCursorEvents !== 'function') return;
    this.ignoring = ignore;
    const undo = () => {
      if (this.ignoring === ignore) this.ignoring = !ignore;
    };
    try {
      const r = w.setIgnoreCursorEvents(ignore);
      if (r && typeof r.catch === 'function') r.catch(undo);
    } catch {
      undo();
    }
  }

  down(e) {
    if (e.button !== 0) return;
    const { clientX: x, clientY: y } = e;
    if (this.d.overlayHit(x, y) || !this.d.bodyHit(x, y)) return;
    this.noteInput();
    const box = this.d.clipBox();
    const geo = this.d.geo();
    this.press = {
      x, y,
      u: box ? x / geo.width : 0,
      v: box ? (y - box.top) / box.height : 1,
      drag: false,
    };
    this.changed();
  }

  move(e) {
    const p = this.press;
    if (!p || p.drag) return;
    if (Math.hypot(e.clientX - p.x, e.clientY - p.y) <= DRAG_PX) return;
    p.drag = true;
    this.dragTimer = this.d.timers.setTimeout(() => {
      this.dragTimer = null;
      this.endDrag(p);
    }, DRAG_START_MS);
    const w = this.d.native && this.d.native.window;
    try {
      if (!w || typeof w.startDragging !== 'function') throw new Error('no drags');
      const r = w.startDragging();
      if (r && typeof r.catch === 'function') r.catch(() => this.endDrag(p));
    } catch {
      // the drag did not start; the press is over all the same
      this.endDrag(p);
    }
  }

  /**
   * The end of the drag that press `p` became: the window manager took the button's release, so the
   * press ends here (once), and with it the page's claim on the pet's picture.
   */
  endDrag(p) {
    if (this.press !== p || !p.drag) return;
    this.press = null;
    if (this.dragTimer !== null) this.d.timers.clearTimeout(this.dragTimer);
    this.dragTimer = null;
    this.changed();
  }

  up(e) {
    const p = this.press;
    if (!p) return;
    this.noteInput();
    if (p.drag) {
      // (a window manager that hands the release back after all)
      this.endDrag(p);
      return;
    }
    this.press = null;
    if (e.detail === 2) {
      this.d.toggleTv();
      this.changed();
      return;
    }
    this.hopFrom(p.u, p.v);
    this.d.invoke('dog_clicked');
    this.changed();
  }

  /**
   * A click the program took while the page was away (it reported the click itself): the pet hops
   * as on a click there.
   */
  replayHop(u, v) {
    this.hopFrom(u, v);
    this.changed();
  }

  /** The hop of a click at (u, v) on the pet, once the page's own picture of it is on screen. */
  hopFrom(u, v) {
    const shown = this.d.shown ? this.d.shown() : null;
    if (!shown) {
      this.boing(u, v);
      return;
    }
    // busy until the hop has begun, so that the picture is not handed away again meanwhile
    const pending = {};
    this.hopDue = pending;
    shown.then(() => {
      if (this.hopDue !== pending) return;
      this.hopDue = null;
      this.boing(u, v);
      this.changed();
    });
  }

  moved() {
    this.noteInput();
    // the drag has begun: from now on its end is the moves' end
    if (this.dragTimer !== null) this.d.timers.clearTimeout(this.dragTimer);
    this.dragTimer = null;
    if (this.movedTimer !== null) this.d.timers.clearTimeout(this.movedTimer);
    this.movedTimer = this.d.timers.setTimeout(() => {
      this.movedTimer = null;
      this.d.invoke('drag_ended');
      if (this.press && this.press.drag) this.endDrag(this.press);
    }, DRAG_END_MS);
  }

  boing(u, v) {
    const mq = this.d.win.matchMedia && this.d.win.matchMedia('(prefers-reduced-motion: reduce)');
    if (mq && mq.matches) return;
    const area = this.d.area;
    if (typeof area.animate !== 'function') return;
    const h = hopFor(u, v, this.d.geo().dog_height);
    if (this.hop) this.hop.cancel();
    area.style.transformOrigin = h.origin;
    const hop = area.animate(h.keyframes, { duration: h.duration, easing: h.easing });
    this.hop = hop;
    if (hop && hop.finished) {
      hop.finished.then(() => {}, () => {}).then(() => {
        if (this.hop === hop) this.hop = null;
        this.changed();
      });
    }
  }
}
