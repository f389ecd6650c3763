// The pet page: wires the bridge, the clips, the masks, the phase machine, the cards and the
// pointer together.
import { FPS, PHASES, petFor, clipsFor, clipFile, maskFile, sfxFor, clipHeight, warmSet, CLIP_WIDTH, MASK_FILE, NATIVE_SLEEP_KEEP } from './pets.js';
import { maskFrames, maskHeadTop, maskHit } from './mask.js';
import { DEFAULT_GEO, boxU, boxX, inBox, readGeometry } from './place.js';
import { VideoClipPlayer } from './player.js';
import { NativeLoopPlayer, readRest } from './sleep_loop.js';
import { PetMachine } from './machine.js';
import { Cards } from './cards.js';
import { InputBoxes } from './input_boxes.js';
import { Pointer } from './pointer.js';
import { SleepWatch } from './sleep_watch.js';
import { readTvOrigin, tvMessageHandler } from './tv.js';

const doc = document;
const win = window;
const native = win.native;

const timers = {
  setTimeout: (f, ms) => win.setTimeout(f, ms),
  clearTimeout: (id) => win.clearTimeout(id),
  setInterval: (f, ms) => win.setInterval(f, ms),
  clearInterval: (id) => win.clearInterval(id),
};
const now = () => performance.now();

/** Calls a command; resolves with its reply, rejects with its error (callers ignore failures). */
function invoke(cmd, args) {
  if (!native || typeof native.invoke !== 'function') return Promise.reject(new Error('no bridge'));
  try {
    return Promise.resolve(args === undefined ? native.invoke(cmd) : native.invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}
function quietly(cmd, args) {
  const r = invoke(cmd, args);
  r.catch(() => {});
  return r;
}
function log(line) {
  quietly('write_log', { line });
}

/** Media through fetch → Blob → object URL: the page's own scheme does not stream media. */
async function mediaUrl(path) {
  const res = await fetch(path);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return URL.createObjectURL(await res.blob());
}

// While the pet enters, only its entrance (the clip and its mask) loads: the other clips, the
// sounds and the other masks would share the page's fetches and the media pipeline with it and hold
// its first frames back, on the way in and once it plays. They follow one after another once the
// entrance has played a second, or as soon as another phase begins (that phase's clip first).
const startup = { holding: false, held: [] };

/** `load()` now, or in its turn once the entrance is under way; a promise of its result. */
function afterEntrance(name, load) {
  if (!startup.holding) return load();
  return new Promise((resolve, reject) => {
    startup.held.push({
      name,
      go: () => {
        const r = Promise.resolve().then(load);
        r.then(resolve, reject);
        return r;
      },
    });
  });
}

async function loadTheRest(first) {
  if (!startup.holding) return;
  startup.holding = false;
  const held = startup.held.splice(0);
  held.sort((a, b) => (b.name === first) - (a.name === first));
  for (const { name, go } of held) {
    // A page woken from rest takes its picture back from the program's loop first: only the coming
    // phase's clip loads meanwhile (the other fetches slowed the take-back threefold).
    if (name !== first && players.sleep.back) await players.sleep.back;
    await go().catch(() => {});
  }
}

// A sound is fetched at once but given to its element (which then holds a media pipeline) only while
// a phase that plays it is loaded.
class Sound {
  constructor(file) {
    this.file = file;
    this.phases = new Set();
    this.audio = new Audio();
    this.audio.preload = 'auto';
    this.audio.dataset.sfx = file;
    this.url = null;
    this.wanted = false;
    afterEntrance(file, () => mediaUrl(file)).then((u) => {
      this.url = u;
      if (this.wanted) this.attach();
    }, () => {});
  }

  attach() {
    if (this.url && this.audio.getAttribute('src') !== this.url) this.audio.src = this.url;
  }

  warm(on) {
    this.wanted = on;
    if (on) {
      this.attach();
    } else if (this.audio.hasAttribute('src') && this.audio.paused) {
      this.audio.removeAttribute('src');
      this.audio.load();
    }
  }

  play() {
    this.attach();
    try {
      this.audio.currentTime = 0;
    } catch {
      // not loaded yet
    }
    const r = this.audio.play();
    if (r && typeof r.catch === 'function') r.catch(() => {});
  }
}

const state = {
  geo: { ...DEFAULT_GEO },
  pet: petFor(undefined),
  masks: {},
  sounds: [],
  // the live-camera service's origin, as dog_ready names it; null: the build has none
  tvOrigin: null,
};

const area = doc.getElementById('dogarea');
const container = doc.getElementById('clips');
const players = {};
let machine = null;
// The sleep loop goes to the program once the sleeping pet is fully on screen (settled), and
// comes back for a press, a drag or a hop, and whenever the page is hidden.
const sleepLoop = { settled: false };
// Whether the program shapes the window's input from its loop now (the sleep box included).
let programShapes = false;
for (const phase of PHASES) {
  const el = doc.getElementById(clipsFor(state.pet)[phase].element);
  players[phase] = phase !== 'sleep' ? new VideoClipPlayer(el, { timers, now, log }) : new NativeLoopPlayer(el, {
    invoke, log, now, timers,
    left: () => !!machine && machine.facingLeft,
    // Cards or not: the shown cards' boxes are part of the window's input shape anyway (inputBoxes).
    shape: () => true,
    beneath: () => cards.painting(),
    onShape: (on) => {
      // The program's shape let the pointer in over the pet: so does the window from now on,
      // until the probe says otherwise.
      if (!on) pointer.setIgnoring(false);
      pointer.setProbing(!on);
      programShapes = on;
      inputBoxes.update();
    },
    backAgain: () => handOverSleep(),
    onNative: (on) => {
      if (!machine) return;
      if (on) coolDown(NATIVE_SLEEP_KEEP);
      else warmUp(machine.phase);
      if (!on) sleepWatch.check();
    },
  });
}

/** Whether the pet lies asleep on the screen with its clip shown (whoever draws it). */
function asleepOnScreen() {
  return !!machine && machine.phase === 'sleep' && machine.visible === 'sleep' && doc.visibilityState !== 'hidden';
}

/** What keeps the sleeping pet's picture with the page now: their names, [] when nothing does. */
function sleepHolds() {
  const held = pointer.holds();
  if (!sleepLoop.settled) held.push('settling');
  return [...held, ...players.sleep.holds()];
}

/** The sleeping pet to the program, unless something holds the page's picture of it. */
function handOverSleep() {
  if (!asleepOnScreen()) return;
  sleepWatch.check();
  if (sleepHolds().length === 0) players.sleep.handOver();
}

const sleepWatch = new SleepWatch({
  timers, now, log,
  drawing: () => asleepOnScreen() && !players.sleep.programDraws,
  holds: sleepHolds,
  overdue: () => players.sleep.overdue(),
  input: () => pointer.lastInput,
  handOver: handOverSleep,
  release: () => {
    pointer.forget();
    sleepLoop.settled = true;
    players.sleep.forgive();
  },
});

// What loads at once on a start: the entrance, or for a page woken under the program's loop the sleep
// clip (a take-back plays it) and the stare (what a wake shows first); the rest waits its turn.
const ENTRANCE_FIRST = new Set(['intro']);
const REST_FIRST = new Set(['sleep', 'stareIn']);
// A page that asks for a pet first shows its question before any clip loads: the first clip starts
// the media pipeline, which on a first start spends seconds building its plugin registry.
const PICK_FIRST = new Set();
// The question's card is in place once its show has run this long (or has ended).
const PICK_SHOWN_MS = 300;
// A page woken under the program's loop loads the rest once this long has passed, if nothing else
// (a new phase) asked for it before.
const REST_THEN_MS = 1500;

function applyPet(name, first = ENTRANCE_FIRST) {
  const pet = petFor(name);
  state.pet = pet;
  const clips = clipsFor(pet);
  for (const phase of PHASES) {
    const p = players[phase];
    p.el.style.aspectRatio = `${CLIP_WIDTH} / ${clipHeight(pet, phase)}`;
    p.setRate(clips[phase].rate);
    const file = clipFile(pet, phase);
    p.load(first.has(phase) ? mediaUrl(file) : afterEntrance(phase, () => mediaUrl(file)), warmSet('off').has(phase));
  }
  const sounds = {};
  for (const [phase, cues] of Object.entries(sfxFor(pet))) {
    for (const cue of cues) (sounds[cue.file] ??= new Sound(cue.file)).phases.add(phase);
  }
  state.sounds = Object.values(sounds);
  machine = new PetMachine(pet, {
    players, sounds, area, container, invoke: quietly, log, now, timers,
    hooks: {
      onPhase: (phase) => {
        if (phase !== 'intro') loadTheRest(phase);
        sleepLoop.settled = false;
        warmUp(phase);
        cards.onPhase(phase);
        inputBoxes.update();
      },
      onSettled: () => {
        coolDown();
        inputBoxes.update();
        if (machine.phase === 'sleep' && machine.visible === 'sleep') {
          sleepLoop.settled = true;
          handOverSleep();
        }
      },
      onVisibleFrame: (phase, frame) => {
        if (phase === 'intro' && frame >= FPS) loadTheRest();
        // every frame of the sleeping pet the page draws itself is watched
        if (phase === 'sleep') sleepWatch.check();
        cards.trackHead(phase, frame, machine.facingLeft);
      },
    },
  });
}

/** Loads the clips the phase may show next. */
function warmUp(phase) {
  const loaded = warmSet(phase);
  for (const p of loaded) players[p].warm(true);
  for (const s of state.sounds) if ([...s.phases].some((p) => loaded.has(p))) s.warm(true);
}

/**
 * Lets the clips that are off screen and not needed next, and the sounds of none of the clips kept,
 * give back their decoders; with `keep`, every clip but those (the program then draws what is seen).
 */
function coolDown(keep = null) {
  if (!machine) return;
  const kept = keep || new Set([...warmSet(machine.phase), machine.visible, machine.phase]);
  for (const p of PHASES) {
    if (!kept.has(p)) players[p].warm(false);
  }
  for (const s of state.sounds) if (![...s.phases].some((p) => kept.has(p))) s.warm(false);
}

async function loadMasks(phases) {
  for (const phase of phases) {
    try {
      const res = await fetch(maskFile(state.pet, phase));
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      state.masks[phase] = new Uint8Array(await res.arrayBuffer());
    } catch (err) {
      delete state.masks[phase];
      log(`mask load failed ${MASK_FILE[phase]}: ${err && err.message ? err.message : err}`);
    }
  }
}

function shownPhase() {
  if (!machine) return null;
  return machine.visible ?? (machine.phase === 'off' ? null : machine.phase);
}

/** The top of the head in window terms, or null without a mask or a head. */
function headPoint(standing, frame) {
  if (!machine) return null;
  const phase = standing ? 'stareIn' : shownPhase();
  const mask = phase && state.masks[phase];
  if (!mask) return null;
  const player = players[phase];
  const f = standing ? maskFrames(mask) - 1 : frame ?? Math.floor(player.time * 24);
  const top = maskHeadTop(mask, f);
  if (!top) return null;
  const box = player.el.getBoundingClientRect();
  return { x: boxX(box, top.u, machine.facingLeft), y: box.top + box.height * top.v };
}

function clipBox() {
  if (!machine || !machine.visible) return null;
  return players[machine.visible].el.getBoundingClientRect();
}

/** Whether (x, y) lies on the pet's body. */
function bodyHit(x, y) {
  if (!machine || !machine.visible || machine.phase === 'off') return false;
  const phase = machine.visible;
  const box = players[phase].el.getBoundingClientRect();
  if (x < 0 || x > box.width || y < box.top || y > box.top + box.height) return false;
  const u = boxU(box, x, machine.facingLeft);
  const v = (y - box.top) / box.height;
  if (phase === 'sleep') {
    const b = state.pet.sleepBox;
    if (u >= b.x0 && u <= b.x1 && v >= b.y0 && v <= b.y1) return true;
  }
  return maskHit(state.masks[phase], Math.floor(players[phase].time * 24), u, v);
}

/**
 * The sleep box of the pet lying asleep on screen, in window pixels, while the program's own shape
 * does not hold it: [] or [box].
 */
function sleepBoxes() {
  if (programShapes || !machine || machine.phase !== 'sleep' || machine.visible !== 'sleep') return [];
  const box = players.sleep.el.getBoundingClientRect();
  const b = state.pet.sleepBox;
  const xa = boxX(box, b.x0, machine.facingLeft);
  const xb = boxX(box, b.x1, machine.facingLeft);
  const x = Math.min(xa, xb);
  const y = box.top + box.height * b.y0;
  return [{ x, y, width: Math.abs(xb - xa), height: box.height * (b.y1 - b.y0) }];
}

const cards = new Cards({
  doc,
  geo: () => state.geo,
  phase: () => (machine ? machine.phase : 'off'),
  prefix: () => state.pet.prefix,
  tvOrigin: () => state.tvOrigin,
  headPoint,
  invoke: quietly,
  log,
  timers,
});

function layout() {
  area.style.height = `${state.geo.dog_height}px`;
  cards.layout();
  players.sleep.refresh();
  inputBoxes.update();
}

const PET_ORDERS = new Set(['start', 'walkOut', 'dismiss', 'fade', 'stare', 'stopStare', 'run', 'pounce', 'end-chase', 'face']);

function onOrder(order) {
  if (!order || typeof order !== 'object' || typeof order.type !== 'string') return;
  const m = machine;
  if (!m && PET_ORDERS.has(order.type)) return;
  switch (order.type) {
    case 'start': m.start(); break;
    case 'walkOut': m.walkOut(); break;
    case 'dismiss': m.dismiss(); break;
    case 'fade': m.fade(); break;
    case 'stare': m.startStare(order.barkLimit, order.flip); break;
    case 'stopStare': m.stopStare(); break;
    case 'run': m.startRun(order.left); break;
    case 'pounce': m.startPounce(); break;
    case 'end-chase': m.endChase(); break;
    case 'face': m.face(order.left === true); break;
    case 'pick-pet': cards.showPetPick(); break;
    case 'bubble': cards.showBubble(order.text, order.buttons); break;
    case 'bubble-hide': cards.hideBubble(); break;
    case 'notice': cards.showNotice(); break;
    case 'countdown': cards.showCountdown(order.total, order.caption, order.hint, order.marks); break;
    case 'countdown-update': cards.updateCountdown(order.remaining); break;
    case 'countdown-finish': cards.finishCountdown(order.message, order.hint); break;
    case 'countdown-hide': cards.hideCountdown(); break;
    case 'reminder': cards.showReminder(order.message, order.time, order.health, order.icon); break;
    case 'reminder-hide': cards.hideReminder(); break;
    case 'reminder-place': cards.placeReminder(); break;
    case 'tv-hide': cards.hideTv('reminder'); break;
    default: break;
  }
  // the facing may have changed under the program's loop
  players.sleep.refresh();
  inputBoxes.update();
}

function onGeometry(payload) {
  const g = readGeometry(payload);
  if (!g) return;
  state.geo = g;
  layout();
}

function listen(event, handler) {
  if (!native || typeof native.listen !== 'function') return;
  try {
    const r = native.listen(event, handler);
    if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch {
    // without events the page only shows what it was told at start-up
  }
}

const pointer = new Pointer({
  win, native, timers, now,
  invoke: quietly,
  overlayHit: (x, y) => cards.overlayHit(x, y),
  bodyHit,
  clipBox,
  geo: () => state.geo,
  area,
  toggleTv: () => toggleTvByClick(),
  idle: () => !machine || ((machine.phase === 'off' || !machine.visible) && !cards.anyShown()),
  onBusy: (busy) => {
    if (busy) players.sleep.own();
    else handOverSleep();
  },
  shown: () => players.sleep.own(),
});
// While the program draws the loop the window takes the pointer only over the sleeping pet.
win.addEventListener('mousemove', () => players.sleep.near());

// A card shown, hidden or moved changes the window's input boxes, and while the program draws the
// sleep loop, whether the loop lies beneath the page.
const CARD_IDS = ['bubble', 'countdown', 'reminder', 'tv', 'tvhint'];
// The shown cards and the sleeping pet's sleep box take the pointer whatever the probe last decided,
// whoever draws the pet: a press that comes with the pointer (a tap) lands on them, not on the
// window beneath.
const inputBoxes = new InputBoxes({
  boxes: () => [...cards.shownBoxes(), ...sleepBoxes()],
  moving: () => CARD_IDS.some((id) => doc.getElementById(id).getAnimations().some((a) => a.playState === 'running')),
  window: native && native.window,
  frame: (f) => win.requestAnimationFrame(f),
});
// A card shown or hidden: once its fade is over the loop is to lie where the page then wants it,
// whether or not the fade's end is told (a fade cut short ends in a cancel, or in nothing at all).
// Looked at again at the latest this long after the change, and again while a card still fades.
const FADE_MS = 400;
const FADE_LOOKS = 5;
let fadeTimer = null;
function afterFade(looks = FADE_LOOKS) {
  if (fadeTimer !== null) timers.clearTimeout(fadeTimer);
  fadeTimer = timers.setTimeout(() => {
    fadeTimer = null;
    if (!players.sleep.native) return;
    players.sleep.refresh();
    if (cards.fading() && looks > 1) afterFade(looks - 1);
  }, FADE_MS);
}
const cardWatch = new MutationObserver((records) => {
  inputBoxes.update();
  // (only the program's loop needs to know: a card gliding after the head while the page plays
  // the clips costs nothing here)
  if (!players.sleep.native) return;
  players.sleep.refresh();
  if (records.some((r) => r.attributeName === 'class')) afterFade();
  // a pop or a glide under way: once more when it is over and the card rests where it is laid out
  for (const id of CARD_IDS) {
    for (const a of doc.getElementById(id).getAnimations()) a.finished.then(() => players.sleep.refresh(), () => {});
  }
});
for (const id of CARD_IDS) {
  cardWatch.observe(doc.getElementById(id), { attributes: true, attributeFilter: ['class', 'style'] });
  // a hidden card has faded out: the loop need not lie beneath the page any more
  for (const type of ['transitionend', 'transitioncancel']) {
    doc.getElementById(id).addEventListener(type, (e) => {
      if (e.target === e.currentTarget && e.propertyName === 'opacity' && players.sleep.native) players.sleep.refresh();
    });
  }
}
// A hidden window loses the program's loop: the page takes it back and hands it over again
// once it is seen.
doc.addEventListener('visibilitychange', () => {
  if (doc.visibilityState === 'hidden') players.sleep.own();
  else handOverSleep();
});

function toggleTvByClick() {
  cards.toggleTv('double_click');
}

/**
 * The page loaded anew while the program drew the sleep loop (the page rested): the pet sleeps on
 * as if it had just handed the loop over. No phase is reported, nothing is revealed.
 */
function resumeAsleep(loop) {
  machine.resumeSleep(loop.left);
  sleepLoop.settled = true;
  for (const p of NATIVE_SLEEP_KEEP) players[p].warm(true);
  players.sleep.adopt(loop);
  // The page was woken because something needs it: nearly always a take-back, which plays the sleep
  // clip. It loads now, as when the pointer comes near the sleeping pet.
  players.sleep.near();
  timers.setTimeout(() => loadTheRest(), REST_THEN_MS);
}

const finite = (n) => typeof n === 'number' && Number.isFinite(n);

/** A click on the sleeping pet that the program took while the page was away (and counted). */
function onHop(payload) {
  if (payload && typeof payload === 'object' && finite(payload.u) && finite(payload.v)) pointer.replayHop(payload.u, payload.v);
}

/** What arrived for the page while it was away, oldest first, through the paths live events take. */
function replayAway(items) {
  for (const item of items) {
    if (!item || typeof item !== 'object') continue;
    const { event, payload } = item;
    try {
      switch (event) {
        case 'wb': onOrder(payload); break;
        case 'geometry': onGeometry(payload); break;
        case 'hop': onHop(payload); break;
        // the second click of a double click
        case 'tv': toggleTvByClick(); break;
        default: break;
      }
    } catch (err) {
      log(`held ${String(event).slice(0, 40)} failed: ${err && err.message ? err.message : err}`);
    }
  }
}

/**
 * `then()` once the card's show has run (every one of its transitions ended, or PICK_SHOWN_MS
 * passed) and two more frames have been drawn: the first frame of a page costs far more than the
 * next ones, and on a first start what comes next holds the page up for seconds.
 */
function afterShown(card, then) {
  let done = false;
  const go = (event) => {
    if (done) return;
    if (event && event.target === card && typeof card.getAnimations === 'function' && card.getAnimations().length) return;
    done = true;
    card.removeEventListener('transitionend', go);
    win.requestAnimationFrame(() => win.requestAnimationFrame(() => timers.setTimeout(then, 0)));
  };
  card.addEventListener('transitionend', go);
  timers.setTimeout(go, PICK_SHOWN_MS);
}

async function boot() {
  listen('wb', (payload) => onOrder(payload));
  listen('geometry', (payload) => onGeometry(payload));
  // A press the program took just before the page was back ends here.
  listen('hop', (payload) => onHop(payload));
  listen('tv', () => toggleTvByClick());
  win.addEventListener('resize', layout);
  win.addEventListener('message', tvMessageHandler({
    origin: () => state.tvOrigin,
    close: () => cards.hideTv('page_x'),
    openBrowser: (id) => quietly('tv_open_browser', { id }),
    log,
    now,
  }));
  let reply = null;
  try {
    reply = await invoke('dog_ready');
  } catch {
    reply = null;
  }
  if (!reply || typeof reply !== 'object') reply = null;
  const g = reply && readGeometry(reply.geometry);
  if (g) state.geo = g;
  state.tvOrigin = reply ? readTvOrigin(reply.tv_origin) : null;
  // woken from rest: the pet sleeps under the program's loop
  const rest = reply && readRest(reply.rest);
  const entering = !rest && !!reply && reply.wanted === true && reply.phase === 'off' && reply.pick_pet !== true;
  const picking = !rest && !!reply && reply.pick_pet === true;
  startup.holding = entering || !!rest || picking;
  const first = rest ? REST_FIRST : picking ? PICK_FIRST : ENTRANCE_FIRST;
  applyPet(reply && typeof reply.pet === 'string' ? reply.pet : undefined, first);
  if (startup.holding) {
    loadMasks([...first]);
    afterEntrance('masks', () => loadMasks(PHASES.filter((p) => !first.has(p))));
  } else {
    loadMasks(PHASES);
  }
  if (rest) resumeAsleep(rest.loop);
  layout();
  pointer.start();
  if (reply && reply.pick_pet === true) {
    cards.showPetPick();
    if (picking) afterShown(doc.getElementById('bubble'), () => loadTheRest());
  } else if (!rest && reply && reply.wanted === true && reply.phase === 'off' && machine.phase === 'off') machine.start();
  log('dog.html ready');
  if (rest) {
    log(`woken asleep under the program's loop, ${rest.away.length} held`);
    // at once: the program sends nothing newer before it has the reply
    replayAway(rest.away);
  }
}

boot();
