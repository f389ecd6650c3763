// The three pets, their clips, cue frames and sounds. Every frame number is a clip frame
// (media time × FPS). u and v are fractions of a clip frame's width (from the left) and height
// (from the top).

export const FPS = 24;
// Assumed delay between asking a sound to play and hearing it, in seconds.
export const SFX_LATENCY = 0.03;

const run = { runInClip: 'run_in', runClip: 'run', pounceClip: 'pounce' };

export const PETS = {
  dog: {
    prefix: 'golden', voice: 'sfx/bark.wav', voiceOnset: 0.046,
    barkOpen: 23, barkClose: 41, flipCue: 18, flipEnd: 100, takeoff: 42, landing: 65,
    sleepBox: { x0: 0.22, x1: 0.82, y0: 0.49, y1: 0.94 },
    exitCue: [[0.9, null], [6.6, 3.0], [7.1, 2.2], [7.9, 1.25]],
    ...run, runOnset: 18, runRate: 1.5, pounceRate: 1.5,
    pounce: { takeoff: 30, hit: 44, drop: 51, landing: 57, end: 64 },
    mirrorAxis: 610 / 1290,
  },
  cat: {
    prefix: 'tabby', voice: 'sfx/meow.wav', voiceOnset: 0.019,
    barkOpen: 42, barkClose: 58, flipCue: 24, flipEnd: 106, takeoff: 48, landing: 60,
    sleepBox: { x0: 0.06, x1: 0.90, y0: 0.48, y1: 0.96 },
    exitCue: [[0.3, null], [5.8, 2.3], [7.1, 1.75], [8.6, 1.0]],
    ...run, runOnset: 18, runRate: 1.5, pounceRate: 1.5,
    pounce: { takeoff: 28, hit: 45, drop: 57, landing: 66, end: 72 },
    mirrorAxis: 582 / 1290,
  },
  bird: {
    prefix: 'pelican', voice: 'sfx/pelican.wav', voiceOnset: 0.066,
    barkOpen: 36, barkClose: 80, flipCue: 24, flipEnd: 110, takeoff: 41, landing: 56,
    sleepBox: { x0: 0.30, x1: 0.74, y0: 0.54, y1: 1.0 },
    exitCue: [[0.3, null], [6.3, 2.5], [7.6, 1.9], [9.0, 1.2]],
    ...run, runOnset: 12, runRate: 2.5, pounceRate: 1.5,
    pounce: { takeoff: 37, hit: 44, drop: 47, landing: 52, end: 58 },
    mirrorAxis: 676 / 1290,
  },
};

/** The entry of a pet key; an unknown or missing key means the dog. */
export function petFor(name) {
  return Object.prototype.hasOwnProperty.call(PETS, name) ? PETS[name] : PETS.dog;
}

/** Clip (and mask) name of each phase. */
export const MASK_FILE = {
  intro: 'intro', sleep: 'sleep', exit: 'exit', stareIn: 'stare_in', stareOut: 'stare_out',
  guardBark: 'guard_bark', flip: 'flip', runIn: 'run_in', run: 'run', pounce: 'pounce',
};

export const PHASES = Object.keys(MASK_FILE);

// guardBark repeats frames 12 to 108 at 4× speed: one round a second.
export const BARK_RANGE = { start: 12, end: 108 };

/** The clip table of a pet: element id, whether it repeats, playback rate, range start (s). */
export function clipsFor(pet) {
  const clips = {
    intro: { element: 'v_intro', repeats: false, rate: 1 },
    sleep: { element: 'v_sleep', repeats: true, rate: 1 },
    exit: { element: 'v_exit', repeats: false, rate: 1 },
    stareIn: { element: 'v_stare_in', repeats: false, rate: 1 },
    stareOut: { element: 'v_stare_out', repeats: false, rate: 1 },
    guardBark: { element: 'v_guard_bark', repeats: 'range', rate: 4.0, rangeStart: BARK_RANGE.start / FPS },
    flip: { element: 'v_flip', repeats: false, rate: 2.0, entryCue: pet.flipCue / FPS, endCue: pet.flipEnd / FPS },
  };
  clips.runIn = { element: 'v_run_in', repeats: false, rate: pet.runRate };
  clips.run = { element: 'v_run', repeats: true, rate: pet.runRate };
  clips.pounce = { element: 'v_pounce', repeats: false, rate: pet.pounceRate };
  return clips;
}

/** Sound cues of a pet, by phase: [{frame, file, onset, bark}]. */
export function sfxFor(pet) {
  return {
    guardBark: [{ frame: pet.barkOpen, file: pet.voice, onset: pet.voiceOnset, bark: true }],
    flip: [
      { frame: pet.takeoff, file: 'sfx/jumping.wav', onset: 0.020, bark: false },
      { frame: pet.landing, file: 'sfx/landing.wav', onset: 0.007, bark: false },
    ],
  };
}

/** The clip file and the mask file of a phase. */
export function clipFile(pet, phase) {
  return `clips/${pet.prefix}_${MASK_FILE[phase]}.webm`;
}
export function maskFile(pet, phase) {
  return `masks/alpha_${pet.prefix}_${MASK_FILE[phase]}.bin`;
}

// Pixel height of each clip frame (all are 1290 wide); used for the element's aspect ratio, so
// that every clip has its box before its data has loaded.
const TALL = {
  golden: { guard_bark: 1170, flip: 1170, pounce: 1050 },
  tabby: { flip: 1092, pounce: 1162 },
  pelican: { flip: 956, pounce: 1158 },
};
export const CLIP_WIDTH = 1290;
export function clipHeight(pet, phase) {
  return (TALL[pet.prefix] || {})[MASK_FILE[phase]] || 720;
}

// The phases each phase can lead to (its clip ends and the orders that fit it). "start" and
// "walkOut" lead to intro and exit from every phase.
export const NEXT = {
  off: [],
  intro: ['sleep'],
  sleep: ['stareIn'],
  stareIn: ['guardBark', 'stareOut', 'flip'],
  guardBark: ['flip', 'stareOut', 'runIn'],
  flip: ['stareOut'],
  stareOut: ['sleep'],
  exit: [],
  runIn: ['run', 'pounce', 'stareOut'],
  run: ['pounce', 'stareOut'],
  pounce: ['runIn', 'stareOut'],
};

/**
 * The clips kept loaded in a phase: its own and every clip the next change can show, so that a
 * change only seeks. The others give their decoders back (each costs tens of MB).
 */
export function warmSet(phase) {
  const own = Object.prototype.hasOwnProperty.call(MASK_FILE, phase) ? [phase] : [];
  return new Set([...own, ...(NEXT[phase] || []), 'intro', 'exit']);
}

/**
 * The clips kept loaded while the program draws the sleep loop: only the stare a wake-up shows. The
 * sleep clip gives back its decoder and frames too (about 28 MB; the pet sleeps most of the day):
 * taking the loop back loads it first while the program's loop goes on, and the pointer coming over
 * the sleeping pet loads it ahead of a press (NativeLoopPlayer.near). The stare stays: given back
 * while the intro's last frame is still the page's latest picture, WebKitGTK leaves faint specks of
 * that frame beside the sleeping pet. The others load again as the page takes the loop back.
 */
export const NATIVE_SLEEP_KEEP = new Set(['stareIn']);
