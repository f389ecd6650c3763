// Shared set-up of the page tests: Debian's Chromium (headless) through playwright-core, the ui/
// folder served on loopback, the stub bridge, and helpers to drive the pet page.
import { chromium } from 'playwright-core';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from './server.mjs';
import { FRAMES, fixtureDir } from './fixtures.mjs';
import { installStub } from './stub.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI = path.resolve(here, '../../../ui');
export const TV_ORIGIN = 'https://cams.wimbler.invalid';
const PHASE_OF = {
  v_intro: 'intro', v_sleep: 'sleep', v_exit: 'exit', v_stare_in: 'stareIn', v_stare_out: 'stareOut',
  v_guard_bark: 'guardBark', v_flip: 'flip', v_run_in: 'runIn', v_run: 'run', v_pounce: 'pounce',
};
export const GEO = { width: 512, dog_height: 286, headroom: 210, sky: 0, factor: 0.5 };

const ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
];

/**
 * Starts the browser and the server. With `stand-ins` the tiny stand-in clips are served even
 * where ui/ holds the real ones (for suites that run many pages at once).
 */
export async function startSuite({ standIns = false, overrides } = {}) {
  const fixtures = await fixtureDir();
  const server = await startServer({ roots: standIns ? [fixtures, UI] : [UI, fixtures], overrides });
  // Playwright gives every launch a fresh temporary profile (its own --user-data-dir).
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  return {
    browser,
    server,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

export function readyReply(over = {}) {
  return { phase: 'off', wanted: true, geometry: GEO, pet: 'dog', pick_pet: false, ...over };
}

const PREFIX = { dog: 'golden', cat: 'tabby', bird: 'pelican' };

/**
 * Opens dog.html with the stub bridge; `reply` is the answer to dog_ready. With `sleepLoop` false
 * the bridge refuses to draw the sleep loop, as a browser or an older build does.
 */
export async function openPet(suite, { reply = readyReply(), hint = false, failDogReady = false, cursor = null, reducedMotion, tvPage, noFrameCallback = false, sleepLoop = true } = {}) {
  // A TV page stands for a build that names the live-camera service.
  if (tvPage && reply && typeof reply === 'object' && !('tv_origin' in reply)) reply = { ...reply, tv_origin: TV_ORIGIN };
  const geo = (reply && reply.geometry) || GEO;
  const context = await suite.browser.newContext({
    viewport: { width: geo.width, height: geo.dog_height + geo.headroom + geo.sky },
    reducedMotion: reducedMotion || 'no-preference',
  });
  const page = await context.newPage();
  page.setDefaultNavigationTimeout(90000);
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (tvPage) {
    await page.route(`${TV_ORIGIN}/**`, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: tvPage }));
  }
  const sleepFrames = FRAMES[PREFIX[reply && reply.pet] || 'golden'].sleep;
  await page.addInitScript(installStub, { reply, hint, failDogReady, cursor, noFrameCallback, sleepLoop, sleepFrames });
  await page.goto(`${suite.server.origin}/dog.html`, { waitUntil: 'domcontentloaded' });
  return new PetPage(page, context, errors);
}

export class PetPage {
  constructor(page, context, errors) {
    this.page = page;
    this.context = context;
    this.errors = errors;
  }

  close() {
    return this.context.close();
  }

  /** Loads the page afresh (a new stub too), as a reload of the pet window does. */
  async reload() {
    this.errors.length = 0;
    await this.page.reload({ waitUntil: 'domcontentloaded' });
  }

  stub(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  phases() {
    return this.page.evaluate(() => window.__stub.phases());
  }

  logs() {
    return this.page.evaluate(() => window.__stub.logs());
  }

  calls(cmd) {
    return this.page.evaluate((c) => window.__stub.of(c).map((x) => x.args), cmd);
  }

  sounds() {
    return this.page.evaluate(() => window.__stub.sounds.map((s) => ({ file: s.file, phase: s.phase })));
  }

  /** Sends an order ("wb"); returns the phases reported while the page handled it. */
  order(order) {
    return this.page.evaluate((o) => window.__stub.emit('wb', o), order);
  }

  /** Waits until the page reports `phase` (the n-th time, counting from 1) and returns all phases. */
  async waitPhase(phase, { n = 1, timeout = 60000 } = {}) {
    await this.page.waitForFunction(
      ([p, k]) => window.__stub.phases().filter((x) => x === p).length >= k,
      [phase, n], { timeout, polling: 20 },
    );
    return this.phases();
  }

  /** The on-screen box of an element. */
  box(id) {
    return this.page.evaluate((i) => {
      const r = document.getElementById(i).getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
    }, id);
  }

  /** Window point of the clip fraction (u, v) on clip element `id` (not mirrored). */
  async at(id, u, v) {
    const b = await this.box(id);
    return [b.left + b.width * u, b.top + b.height * v];
  }

  /** Waits until the clip element `id` is on screen (fully revealed). */
  async waitShown(id, timeout = 60000) {
    try {
      await this.page.waitForFunction((i) => {
        const el = document.getElementById(i);
        return el.style.opacity === '1' && getComputedStyle(el).opacity === '1';
      }, id, { timeout, polling: 20 });
    } catch (err) {
      err.message += `\nwaiting for ${id} to show; page state: ${JSON.stringify(await this.state())}`;
      throw err;
    }
  }

  /** What the page looks like now, for failure messages. */
  state() {
    return this.page.evaluate(() => ({
      phases: window.__stub.phases(),
      logs: window.__stub.logs(),
      clips: [...document.querySelectorAll('#clips video')].map((v) => ({
        id: v.id, opacity: v.style.opacity, t: v.currentTime, paused: v.paused, ready: v.readyState,
        net: v.networkState, err: v.error && v.error.code, src: !!v.src,
      })),
    })).catch((e) => String(e));
  }

  /** How many times the clip element `id` has been revealed so far. */
  reveals(id) {
    return this.page.evaluate((i) => window.__stub.styles.filter((s) => s.id === i && s.shown).length, id);
  }

  /** Waits until the clip element `id` has been revealed more than `n` times. */
  async waitReveal(id, n = 0, timeout = 60000) {
    try {
      await this.page.waitForFunction(([i, k]) => window.__stub.styles.filter((s) => s.id === i && s.shown).length > k,
        [id, n], { timeout, polling: 20 });
    } catch (err) {
      err.message += `\nwaiting for ${id} to show; page state: ${JSON.stringify(await this.state())}`;
      throw err;
    }
  }

  /**
   * Fast-forwards the clip element `id` to `before` seconds before its end, once it has been
   * revealed and its length is known, while its phase is still the current one.
   */
  async ff(id, before = 0.1) {
    await this.waitReveal(id, 0);
    // (a clip may be revealed before its metadata is in: its duration is NaN until then)
    try {
      await this.page.waitForFunction(([i, b, phase]) => {
        const phases = window.__stub.phases();
        if (phases[phases.length - 1] !== phase) return true;
        const el = document.getElementById(i);
        if (!Number.isFinite(el.duration)) return false;
        el.currentTime = Math.max(0, el.duration - b);
        return true;
      }, [id, before, PHASE_OF[id]], { timeout: 60000, polling: 20 });
    } catch (err) {
      err.message += `\nwaiting for the length of ${id}; page state: ${JSON.stringify(await this.state())}`;
      throw err;
    }
  }

  /** Sends an order and waits until the clip element `id` is revealed for it. */
  async orderShown(order, id) {
    const n = await this.reveals(id);
    await this.order(order);
    await this.waitReveal(id, n);
  }

  waitFor(fn, arg, timeout = 60000) {
    return this.page.waitForFunction(fn, arg, { timeout, polling: 20 });
  }

  /**
   * Drives a freshly loaded page (wanted, phase off) to a phase by the shortest way. On a fresh
   * page every clip on the way shows for the first time, however late the test gets to look.
   */
  async reach(phase) {
    const bark = async (flip) => {
      await this.reach('sleep');
      await this.orderShown({ type: 'stare', barkLimit: null, flip }, 'v_stare_in');
      await this.ff('v_stare_in');
      await this.waitReveal('v_guard_bark', 0);
    };
    const steps = {
      off: async () => {},
      intro: async () => { await this.waitReveal('v_intro', 0); },
      sleep: async () => { await this.reach('intro'); await this.ff('v_intro'); await this.waitReveal('v_sleep', 0); },
      stareIn: async () => { await this.reach('sleep'); await this.orderShown({ type: 'stare', barkLimit: null }, 'v_stare_in'); },
      guardBark: async () => { await bark(true); },
      flip: async () => { await this.reach('guardBark'); await this.orderShown({ type: 'stopStare' }, 'v_flip'); },
      stareOut: async () => { await bark(false); await this.orderShown({ type: 'stopStare' }, 'v_stare_out'); },
      exit: async () => { await this.reach('sleep'); await this.orderShown({ type: 'walkOut' }, 'v_exit'); },
      runIn: async () => { await this.reach('guardBark'); await this.orderShown({ type: 'run', left: false }, 'v_run_in'); },
      run: async () => { await this.reach('runIn'); await this.waitReveal('v_run', 0); },
      pounce: async () => { await this.reach('run'); await this.orderShown({ type: 'pounce' }, 'v_pounce'); },
    };
    await steps[phase]();
  }
}
