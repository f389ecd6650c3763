// The pet's phase machine: orders and clip ends move the pet from phase to phase; every change is
// reported, sounds play on their frames, runs report their onset and pounces their cues.
import { FPS, PHASES, BARK_RANGE, clipsFor, sfxFor } from './pets.js';
import { cueFrame, crosses, exitFromIntro, pounceTimes, pounceHold, POUNCE_CUES } from './cues.js';

const KEEP_CALM = new Set(['guardBark', 'flip', 'stareOut']);

export class PetMachine {
  /**
   * deps: players (by phase, the clip-player seam), sounds (by file: {play()}), area and
   * container (the pet area and the mirrored clip container), invoke (command → promise),
   * log (text), now (ms), timers {setTimeout, clearTimeout, setInterval, clearInterval},
   * hooks {onPhase(phase), onVisibleFrame(phase, frame)}.
   */
  constructor(pet, deps) {
    this.pet = pet;
    this.clips = clipsFor(pet);
    this.sfx = sfxFor(pet);
    this.d = deps;
    this.phase = 'off';
    this.visible = null;
    this.revealToken = 0;
    this.barkLimit = null;
    this.barkCount = 0;
    this.barkFlip = true;
    this.calmTimer = null;
    this.facingLeft = false;
    this.pendingFacing = null;
    this.runOnsetPending = false;
    this.runRevealed = false;
    this.runStartedAt = 0;
    this.pounceFired = new Set();
    this.holdTimer = null;
    this.fadeTimer = null;
    this.lastFrame = {};
    this.raise = 1;
    for (const phase of PHASES) {
      const p = deps.players[phase];
      p.onFrame((t) => this.onFrame(phase, t));
      p.onEnded(() => this.onEnded(phase));
    }
  }

  // ----- helpers -----

  invoke(cmd, args) {
    try {
      const r = this.d.invoke(cmd, args);
      if (r && typeof r.catch === 'function') r.catch(() => {});
    } catch {
      // a failing command is ignored
    }
  }

  rate(phase) {
    return this.clips[phase].rate;
  }

  stopClip(phase) {
    const p = this.d.players[phase];
    p.pause();
    const s = p.el.style;
    s.transition = '';
    s.opacity = '0';
  }

  stopAll(except) {
    for (const phase of PHASES) if (phase !== except) this.stopClip(phase);
    if (this.d.hooks.onSettled) this.d.hooks.onSettled();
  }

  setPhase(phase) {
    this.phase = phase;
    this.invoke('phase_changed', { phase });
    if (this.d.hooks.onPhase) this.d.hooks.onPhase(phase);
  }

  cancelFade() {
    if (this.fadeTimer === null) return;
    this.d.timers.clearTimeout(this.fadeTimer);
    this.fadeTimer = null;
    this.stopAll();
    this.visible = null;
    const s = this.d.area.style;
    s.transition = '';
    s.opacity = '';
  }

  stopCalm() {
    if (this.calmTimer !== null) this.d.timers.clearInterval(this.calmTimer);
    this.calmTimer = null;
  }

  // ----- showing clips -----

  /**
   * Makes sure the page's own copy of the shown clip is what is on screen (its player may have
   * handed the picture to someone else meanwhile). A promise that resolves once it is, or null
   * when it already is.
   */
  ownVisible() {
    const p = this.visible && this.d.players[this.visible];
    return p && typeof p.own === 'function' ? p.own() : null;
  }

  show(phase, { seek = 0, soft = false, dissolve = 0.28 } = {}) {
    // A fade still under way would hide the new clip: end it first.
    this.cancelFade();
    this.setPhase(phase);
    const token = ++this.revealToken;
    const prev = this.visible;
    // The clip shown now must be the page's own again before another one is revealed over it.
    const back = this.ownVisible();
    if (!KEEP_CALM.has(phase)) this.stopCalm();
    const clip = this.clips[phase];
    const player = this.d.players[phase];
    player.setRate(clip.rate);
    const start = Math.max(clip.rangeStart || 0, seek);
    const reveal = () => {
      if (token === this.revealToken && this.phase === phase) this.reveal(phase, prev, soft, dissolve, token);
    };
    const seeking = back && phase === prev ? back.then(() => player.seek(start)) : player.seek(start);
    seeking.then(
      () => {
        if (token !== this.revealToken) return;
        player
          .play(() => {
            if (back) back.then(reveal);
            else reveal();
          })
          .catch((err) => this.d.log(`play failed ${phase}: ${errorText(err)}`));
      },
      (err) => {
        if (token === this.revealToken) this.d.log(`play failed ${phase}: ${errorText(err)}`);
      },
    );
  }

  reveal(phase, prev, soft, dissolve, token) {
    this.visible = phase;
    if (this.runOnsetPending && (phase === 'runIn' || phase === 'run')) this.runRevealed = true;
    if (this.pendingFacing !== null) {
      const f = this.pendingFacing;
      this.pendingFacing = null;
      if (f !== this.facingLeft) this.face(f);
    }
    const s = this.d.players[phase].el.style;
    if (soft && prev && prev !== phase) {
      s.transition = '';
      s.opacity = '0';
      s.zIndex = String(++this.raise);
      void this.d.players[phase].el.offsetWidth; // start the fade from 0
      s.transition = `opacity ${dissolve}s linear`;
      s.opacity = '1';
      this.d.timers.setTimeout(() => {
        if (token !== this.revealToken) return;
        this.stopAll(phase);
        s.transition = '';
      }, dissolve * 1000 + 50);
    } else {
      s.transition = '';
      s.zIndex = String(++this.raise);
      s.opacity = '1';
      this.stopAll(phase);
    }
  }

  // ----- per frame -----

  onFrame(phase, t) {
    if (phase !== this.phase && phase !== this.visible) return;
    const frame = t * FPS;
    if (phase === this.visible && this.d.hooks.onVisibleFrame) this.d.hooks.onVisibleFrame(phase, Math.floor(frame));
    const cues = this.sfx[phase];
    const prev = this.lastFrame[phase] ?? frame;
    if (cues && phase === this.phase) {
      const rate = this.rate(phase);
      for (const cue of cues) {
        if (crosses(prev, frame, cueFrame(cue.frame, cue.onset, rate))) {
          const snd = this.d.sounds[cue.file];
          if (snd) snd.play();
          if (cue.bark) this.barkCount += 1;
        }
      }
    }
    this.lastFrame[phase] = frame;
    const player = this.d.players[phase];
    if (phase === 'guardBark' && t >= BARK_RANGE.end / FPS - 0.02) {
      player.jump(BARK_RANGE.start / FPS);
      this.lastFrame.guardBark = BARK_RANGE.start - 1;
    }
    if (phase === 'flip' && this.phase === 'flip' && t >= this.clips.flip.endCue) {
      this.show('stareOut');
      return;
    }
    if (
      phase === 'guardBark' && this.phase === 'guardBark' && this.barkLimit !== null &&
      this.barkCount >= this.barkLimit && t >= this.pet.barkClose / FPS
    ) {
      this.barkLimit = null;
      this.stopStare();
      return;
    }
    if (phase === 'pounce' && this.phase === 'pounce') this.pounceTick(frame);
    if (this.runOnsetPending && this.runRevealed) {
      if (phase === 'runIn' && this.phase === 'runIn' && frame >= this.pet.runOnset) {
        this.fireRunOnset(`runIn f${Math.round(frame)}`);
      } else if (phase === 'run' && this.phase === 'run') {
        this.fireRunOnset('run loop (runIn ended first)');
      }
    }
  }

  onEnded(phase) {
    if (phase !== this.phase) return;
    const player = this.d.players[phase];
    switch (phase) {
      case 'intro':
        this.show('sleep');
        break;
      case 'exit':
        this.stopAll();
        this.visible = null;
        this.setPhase('off');
        break;
      case 'stareIn':
        this.barkCount = 0;
        this.lastFrame.guardBark = 0;
        this.show('guardBark');
        break;
      case 'flip':
        this.show('stareOut');
        break;
      case 'stareOut':
        this.show('sleep', { soft: true, dissolve: 0.4 });
        break;
      case 'runIn':
        this.show('run');
        break;
      case 'pounce':
        this.fireCue('end', 0);
        break;
      case 'sleep':
      case 'run':
        player.jump(0);
        break;
      case 'guardBark':
        // the range normally turns before the end; should a frame have been missed, go round
        player.jump(BARK_RANGE.start / FPS);
        this.lastFrame.guardBark = BARK_RANGE.start - 1;
        break;
      default:
        break;
    }
  }

  // ----- orders -----

  start() {
    this.show('intro');
  }

  walkOut() {
    this.show('exit', { seek: 0 });
  }

  dismiss() {
    if (this.phase === 'sleep') {
      this.show('exit', { seek: 0 });
    } else if (this.phase === 'intro') {
      const next = exitFromIntro(this.pet.exitCue, this.d.players.intro.time);
      if (next.fade) this.fade();
      else this.show('exit', { seek: next.seek, soft: true });
    } else {
      this.fade();
    }
  }

  fade() {
    if (this.phase === 'off') return;
    this.setPhase('off');
    this.revealToken += 1;
    // the page's own clip is what fades out with the pet area
    this.ownVisible();
    const s = this.d.area.style;
    s.transition = 'opacity 0.9s linear';
    s.opacity = '0';
    if (this.fadeTimer !== null) this.d.timers.clearTimeout(this.fadeTimer);
    this.fadeTimer = this.d.timers.setTimeout(() => {
      this.fadeTimer = null;
      if (this.phase !== 'off') return;
      this.stopAll();
      this.visible = null;
      s.transition = '';
      s.opacity = '';
    }, 950);
  }

  /**
   * The pet asleep as the page last reported it, for a page loaded anew while the program drew the
   * sleep loop: the sleep clip is the shown one, facing as `left` says; nothing is reported and
   * nothing plays (the clip's player takes on the program's loop).
   */
  resumeSleep(left) {
    this.phase = 'sleep';
    this.face(left === true);
    for (const phase of PHASES) if (phase !== 'sleep') this.stopClip(phase);
    const s = this.d.players.sleep.el.style;
    s.transition = '';
    s.zIndex = String(++this.raise);
    s.opacity = '1';
    this.visible = 'sleep';
  }

  startStare(limit, flip) {
    if (this.phase !== 'sleep') return;
    this.barkLimit = typeof limit === 'number' && Number.isFinite(limit) ? limit : null;
    this.barkFlip = flip !== false;
    this.barkCount = 0;
    this.show('stareIn', { soft: true, dissolve: 0.28 });
  }

  stopStare() {
    if (this.phase === 'guardBark') {
      this.finishBark();
    } else if (this.phase === 'stareIn') {
      this.stopCalm();
      this.calmTimer = this.d.timers.setInterval(() => {
        if (this.phase === 'guardBark') {
          this.stopCalm();
          this.finishBark();
        } else if (this.phase !== 'stareIn') {
          this.stopCalm();
        }
      }, 50);
    }
  }

  finishBark() {
    if (this.barkFlip) this.show('flip', { seek: this.clips.flip.entryCue });
    else this.show('stareOut', { soft: true, dissolve: 0.28 });
  }

  face(left) {
    this.facingLeft = left === true;
    const s = this.d.container.style;
    s.transformOrigin = `${this.pet.mirrorAxis * 100}% 50%`;
    s.transform = this.facingLeft ? 'scaleX(-1)' : '';
  }

  startRun(left) {
    if (this.phase !== 'guardBark' && this.phase !== 'pounce') return;
    this.runOnsetPending = true;
    this.runRevealed = false;
    this.runStartedAt = this.d.now();
    const given = typeof left === 'boolean';
    const turning = given && left !== this.facingLeft;
    if (given) this.pendingFacing = left;
    this.show('runIn', { soft: !turning, dissolve: 0.1 });
  }

  fireRunOnset(reason) {
    if (!this.runOnsetPending) return;
    this.runOnsetPending = false;
    const ms = Math.round(this.d.now() - this.runStartedAt);
    this.d.log(`run: onset ${reason} +${ms}ms after startRun`);
    this.invoke('run_onset', { reason });
  }

  startPounce() {
    if (this.phase !== 'run' && this.phase !== 'runIn') return;
    this.pounceFired.clear();
    if (this.holdTimer !== null) this.d.timers.clearTimeout(this.holdTimer);
    this.holdTimer = null;
    this.show('pounce', { seek: 0 });
  }

  pounceTick(frame) {
    const P = this.pet.pounce;
    const times = pounceTimes(P, this.pet.pounceRate);
    for (const name of POUNCE_CUES) {
      if (this.pounceFired.has(name) || frame < P[name]) continue;
      this.fireCue(name, times[name]);
      if (name === 'hit' && P.drop > P.hit) {
        // the later cues come when the clip plays on from the drop, as the window lands (also when
        // this frame came late and is already past them)
        this.holdPounceUntilLanding(times.hit);
        return;
      }
    }
  }

  holdPounceUntilLanding(descent) {
    const P = this.pet.pounce;
    const player = this.d.players.pounce;
    player.pause();
    const wait = pounceHold(P, this.pet.pounceRate, descent);
    this.d.log(`pounce: hold hit pose ${wait.toFixed(2)}s → drop ${P.drop}→${P.landing}f`);
    if (this.holdTimer !== null) this.d.timers.clearTimeout(this.holdTimer);
    this.holdTimer = this.d.timers.setTimeout(() => {
      this.holdTimer = null;
      if (this.phase === 'pounce') player.jump(P.drop / FPS);
    }, wait * 1000);
  }

  fireCue(name, dur) {
    if (this.pounceFired.has(name)) return;
    this.pounceFired.add(name);
    this.d.log(`pounce: cue ${name}`);
    this.invoke('pounce_cue', { name, dur });
  }

  endChase() {
    if (this.phase !== 'run' && this.phase !== 'runIn' && this.phase !== 'pounce') return;
    this.pendingFacing = false;
    this.show('stareOut');
  }
}

function errorText(err) {
  if (err && typeof err === 'object' && 'message' in err) return err.name && err.name !== 'Error' ? `${err.name}: ${err.message}` : err.message;
  return String(err);
}
