// The page-side bridge as the platform injects it (window.native), as a recorder: every command
// is kept with its arguments and answered from a table the test can change; events are sent by
// the test with __stub.emit. Installed into the top frame only, as the platform does.
export function installStub(cfg) {
  if (window !== window.top) return;
  if (cfg.noFrameCallback) delete HTMLVideoElement.prototype.requestVideoFrameCallback;
  // Frame callbacks asked for and not yet run, by clip element.
  const frameWaits = new Map();
  const proto = HTMLVideoElement.prototype;
  if (proto.requestVideoFrameCallback) {
    const request = proto.requestVideoFrameCallback;
    const cancel = proto.cancelVideoFrameCallback;
    const pending = (el) => {
      if (!frameWaits.has(el)) frameWaits.set(el, new Set());
      return frameWaits.get(el);
    };
    proto.requestVideoFrameCallback = function patchedRequest(cb) {
      const ids = pending(this);
      const id = request.call(this, (...a) => {
        ids.delete(id);
        cb(...a);
      });
      ids.add(id);
      return id;
    };
    proto.cancelVideoFrameCallback = function patchedCancel(id) {
      pending(this).delete(id);
      return cancel.call(this, id);
    };
  }
  const calls = [];
  const listeners = new Map();
  const movedHandlers = [];
  const stub = {
    calls,
    ignore: [],
    ignoreTimes: [],
    // every list of input boxes the page gave the window, with its time
    inputBoxes: [],
    drags: 0,
    closed: false,
    cursor: cfg.cursor ?? null,
    sounds: [],
    // every sound element the page made (they live outside the document)
    audios: [],
    styles: [],
    animations: [],
    animationTimes: [],
    barkSeeks: 0,
    // The program's sleep loop as it answers: where the loop is now, from the last show, at 12
    // frames a second over a clip of cfg.sleepFrames frames (clip frames, 24 a second).
    loop: null,
    sleepSeeks: [],
    sleepLoads: [],
    replies: {
      dog_ready: cfg.failDogReady ? { reject: 'window not ready' } : cfg.reply,
      tv_hint_check: cfg.hint ?? false,
      cursor_probe: () => stub.cursor,
      sleep_loop_show: cfg.sleepLoop === false ? { reject: 'unknown command sleep_loop_show' } : (args) => {
        stub.loop = { frame: args.frame, at: performance.now(), frozen: null };
        return null;
      },
      sleep_loop_take: () => {
        const l = stub.loop;
        if (!l) return { frame: 0 };
        if (l.frozen === null) {
          const sheet = Math.ceil(cfg.sleepFrames / 2);
          l.frozen = 2 * ((Math.floor(l.frame / 2) + Math.floor(((performance.now() - l.at) * 12) / 1000)) % sheet);
        }
        return { frame: l.frozen };
      },
      sleep_loop_hide: () => {
        stub.loop = null;
        return null;
      },
    },
    /** Clip elements that are paused, not seeking, and still have a frame callback pending. */
    pendingOnPaused() {
      return [...frameWaits].filter(([el, ids]) => ids.size > 0 && el.paused && !el.seeking).map(([el]) => el.id);
    },
    /** Sends an event; returns the phases the page reported while handling it. */
    emit(event, payload) {
      const before = calls.length;
      for (const h of listeners.get(event) || []) h(JSON.parse(JSON.stringify(payload)));
      return calls.slice(before).filter((c) => c.cmd === 'phase_changed').map((c) => c.args.phase);
    },
    moved() {
      for (const h of movedHandlers) h();
    },
    phases() {
      return calls.filter((c) => c.cmd === 'phase_changed').map((c) => c.args.phase);
    },
    logs() {
      return calls.filter((c) => c.cmd === 'write_log').map((c) => c.args.line);
    },
    of(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
  };
  window.__stub = stub;
  window.native = {
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)), t: performance.now() });
      const r = stub.replies[cmd];
      const v = typeof r === 'function' ? r(args) : r;
      if (v && typeof v === 'object' && 'reject' in v) return Promise.reject(v.reject);
      return Promise.resolve(v === undefined ? null : v);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return () => {
        const list = listeners.get(event);
        const i = list.indexOf(handler);
        if (i >= 0) list.splice(i, 1);
      };
    },
    window: {
      setIgnoreCursorEvents(ignore) {
        stub.ignore.push(ignore);
        stub.ignoreTimes.push({ ignore, t: performance.now() });
        return Promise.resolve();
      },
      setInputBoxes(boxes) {
        stub.inputBoxes.push({ boxes: JSON.parse(JSON.stringify(boxes)), t: performance.now() });
        return Promise.resolve();
      },
      startDragging() {
        stub.drags += 1;
        return Promise.resolve();
      },
      onMoved(handler) {
        movedHandlers.push(handler);
        return () => {};
      },
      close() {
        stub.closed = true;
        return Promise.resolve();
      },
    },
  };
  const PageAudio = window.Audio;
  window.Audio = function RecordedAudio(...args) {
    const el = new PageAudio(...args);
    stub.audios.push(el);
    return el;
  };
  // Sounds: which file was asked to play, when, and during which phase.
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function patchedPlay() {
    if (this instanceof HTMLAudioElement) {
      const phases = stub.phases();
      stub.sounds.push({ file: this.dataset.sfx, phase: phases[phases.length - 1] || 'off', t: performance.now(), seeks: stub.barkSeeks });
    }
    return play.call(this);
  };
  // Animations started, by element id (a hop is over before a busy test gets to look).
  const animate = Element.prototype.animate;
  Element.prototype.animate = function patchedAnimate(...args) {
    stub.animations.push(this.id || this.className);
    stub.animationTimes.push({ what: this.id || this.className, t: performance.now() });
    return animate.apply(this, args);
  };
  // Clip visibility: every change of a clip's opacity or transition.
  document.addEventListener('DOMContentLoaded', () => {
    // every seek of the bark clip: its start and each turn of its range
    document.getElementById('v_guard_bark').addEventListener('seeking', () => { stub.barkSeeks += 1; });
    // every seek of the sleep clip, with its target and the time
    const sleep = document.getElementById('v_sleep');
    sleep.addEventListener('seeking', () => stub.sleepSeeks.push({ time: sleep.currentTime, t: performance.now() }));
    // when the sleep clip had its first frame loaded, each time it was (re)loaded
    sleep.addEventListener('loadeddata', () => stub.sleepLoads.push(performance.now()));
    const seen = new Map();
    const opacity = new Map();
    const obs = new MutationObserver((records) => {
      for (const r of records) {
        const el = r.target;
        const key = `${el.style.opacity}|${el.style.transition}`;
        if (seen.get(el.id) === key) continue;
        seen.set(el.id, key);
        // a reveal: the clip goes from hidden to shown (a dissolve's later clean-up is no reveal)
        const shown = el.style.opacity === '1' && opacity.get(el.id) !== '1';
        opacity.set(el.id, el.style.opacity);
        stub.styles.push({ id: el.id, opacity: el.style.opacity, transition: el.style.transition, shown, t: performance.now(), time: el.currentTime });
      }
    });
    for (const v of document.querySelectorAll('#clips video')) obs.observe(v, { attributes: true, attributeFilter: ['style'] });
  });
}
