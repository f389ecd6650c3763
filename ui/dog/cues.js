// Timing of the sounds, the pounce and the exit from the intro.
import { FPS, SFX_LATENCY } from './pets.js';

/** Frame at which a sound must be asked for so that it is heard on `frame`. */
export function cueFrame(frame, onset, rate) {
  return frame - (SFX_LATENCY + onset) * rate * FPS;
}

/** True when the step from frame `prev` to frame `cur` reaches `cue`. */
export function crosses(prev, cur, cue) {
  return prev < cue && cur >= cue;
}

export const POUNCE_CUES = ['takeoff', 'hit', 'landing', 'end'];

/**
 * Durations of the pounce: the rise (takeoff → hit), the fall (hit → landing), the part of the
 * fall the clip plays after its hold (drop → landing), all in seconds at the pounce rate.
 */
export function pounceTimes(P, rate) {
  const s = (frames) => frames / FPS / rate;
  return {
    takeoff: s(P.hit - P.takeoff),
    hit: s(P.landing - P.hit),
    landing: 0,
    end: 0,
    drop: s(P.landing - P.drop),
  };
}

/** How long the pounce holds its hit pose while the window falls for `descent` seconds. */
export function pounceHold(P, rate, descent) {
  return Math.max(0, descent - pounceTimes(P, rate).drop);
}

/**
 * Leaving during the intro at intro time t: the first row whose time limit is above t gives the
 * exit start time; a row without one means fading out. Past every row the exit starts at 0.
 * Returns {fade: true} or {seek: seconds}.
 */
export function exitFromIntro(rows, t) {
  for (const [limit, start] of rows) {
    if (limit > t) return start === null || start === undefined ? { fade: true } : { seek: start };
  }
  return { seek: 0 };
}
