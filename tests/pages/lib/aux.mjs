// The settings and quit pages under test: a recording stub of window.native (replies from a table
// the test can change, deferred replies the test settles), a given time zone and a fake clock.
import { startSuite } from './harness.mjs';

export { startSuite };

/** Installed before any page script: the bridge as the platform injects it, recording. */
function installAuxStub(cfg) {
  if (window !== window.top) return;
  const calls = [];
  const listeners = new Map();
  const pending = [];
  const stub = {
    calls,
    closed: 0,
    replies: cfg.replies || {},
    emit(event, payload) {
      for (const h of listeners.get(event) || []) h(JSON.parse(JSON.stringify(payload ?? null)));
    },
    of(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    /** Settles the oldest deferred call: { value } resolves, { reject } rejects. */
    settle(outcome) {
      const p = pending.shift();
      if (!p) throw new Error('no call is waiting');
      if ('reject' in outcome) p.reject(outcome.reject);
      else p.resolve(outcome.value ?? null);
    },
    waiting() {
      return pending.length;
    },
  };
  window.__stub = stub;
  window.native = {
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
      const r = stub.replies[cmd];
      if (r === 'defer') return new Promise((resolve, reject) => pending.push({ resolve, reject }));
      const v = typeof r === 'function' ? r(args) : r;
      if (v && typeof v === 'object' && 'reject' in v) return Promise.reject(v.reject);
      return Promise.resolve(v === undefined ? null : JSON.parse(JSON.stringify(v)));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return () => {};
    },
    window: {
      setIgnoreCursorEvents: () => Promise.resolve(),
      startDragging: () => Promise.resolve(),
      onMoved: () => () => {},
      close() {
        stub.closed += 1;
        return Promise.resolve();
      },
    },
  };
}

/**
 * Opens ui/<file> at the window's size with the stub. `time` fixes the page's clock (ms since the
 * epoch, or a date text) and installs the fake timers; `timezoneId` fixes the zone.
 */
export async function openAux(suite, file, { replies = {}, size = { width: 560, height: 720 }, time, timezoneId = 'UTC' } = {}) {
  const context = await suite.browser.newContext({ viewport: size, timezoneId, locale: 'en-US' });
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (time !== undefined) await page.clock.install({ time });
  await page.addInitScript(installAuxStub, { replies });
  await page.goto(`${suite.server.origin}/${file}`, { waitUntil: 'load' });
  return {
    page,
    errors,
    close: () => context.close(),
    calls: (cmd) => page.evaluate((c) => window.__stub.of(c), cmd),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__stub.emit(e, p), [event, payload]),
    setReply: (cmd, value) => page.evaluate(([c, v]) => { window.__stub.replies[c] = v; }, [cmd, value]),
    settle: (outcome) => page.evaluate((o) => window.__stub.settle(o), outcome),
    waiting: () => page.evaluate(() => window.__stub.waiting()),
    closed: () => page.evaluate(() => window.__stub.closed),
    /** Waits until `cmd` has been called `n` times in all; returns its calls. */
    async waitCalls(cmd, n) {
      await page.waitForFunction(([c, k]) => window.__stub.of(c).length >= k, [cmd, n]);
      return page.evaluate((c) => window.__stub.of(c), cmd);
    },
  };
}

/** A get_settings reply as the native side sends it, with fields replaced by `over`. */
export function settingsReply(over = {}) {
  const base = {
    auto_update: true,
    browsers: ['chrome', 'msedge', 'firefox', 'brave', 'vivaldi', 'opera', 'whale', 'chromium', 'firefox-esr'],
    guard: {
      countdown: 15, custom: ['example.org'], enabled: true, minutes: 5, presets: ['youtube'], seconds: 300,
      threshold_steps: [0, 5, 10, 15, 30, 60, 120, 180, 300, 600, 900, 1200, 1800, 2700, 3600],
    },
    guard_status: { accumulated: 0, armed: true, browser_running: false, error: null, rule: null, tabs: 0 },
    guard_summary: 'Idle — no supported browser is running',
    health: {
      enabled: true, interval: 45, next_in_min: 12,
      messages: ['🧘  Stand up and stretch. Thirty seconds is plenty.', '💧  Sip some water.'],
    },
    health_feature: false,
    phase: 'sleep',
    presets: [
      { emoji: '📺', hosts: ['youtube.com', 'youtu.be'], key: 'youtube', title: 'YouTube' },
      { emoji: '🐦', hosts: ['x.com', 'twitter.com'], key: 'x', title: 'X' },
      { emoji: '🎮', hosts: ['roblox.com'], key: 'roblox', title: 'Roblox' },
    ],
    quitlock: false,
    reminders: [],
    site: 'https://www.varneth.invalid/wimbler',
    size_factor: 0.5,
    version: '1.4.0',
  };
  return { ...base, ...over };
}
