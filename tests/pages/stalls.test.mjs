// The page never waits for good on its clips: a seek that never reports done, a clip that
// presents no frame, a clip that stops at its end without `ended`. Each is made here by keeping the
// event from the page; the phase machine goes on and says so in the log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet } from './lib/harness.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite.close(); });

/** Keeps the next `n` `event`s of the clip element `id` from every listener of the page. */
const withhold = (pet, event, id, n = 1e9) => pet.page.evaluate(([e, i, k]) => {
  window.__withheld ??= {};
  const key = `${e}:${i}`;
  if (!(key in window.__withheld)) {
    window.addEventListener(e, (ev) => {
      if (ev.target.id !== i || !(window.__withheld[key] > 0)) return;
      window.__withheld[key] -= 1;
      ev.stopImmediatePropagation();
    }, true);
  }
  window.__withheld[key] = k;
}, [event, id, n]);

/** From now on the clip element `id` never calls back on a presented frame. */
const noFrames = (pet, id) => pet.page.evaluate((i) => {
  const proto = HTMLVideoElement.prototype;
  const request = proto.requestVideoFrameCallback;
  proto.requestVideoFrameCallback = function withheldFrames(cb) {
    return request.call(this, this.id === i ? () => {} : cb);
  };
}, id);

const lateLines = async (pet) => (await pet.logs()).filter((l) => l.startsWith('clip: '));

test('the run home after a pounce that cut run_in short goes on when its seek never reports done', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('guardBark');
    await pet.order({ type: 'run', left: false });
    await pet.waitFor(() => window.__stub.of('run_onset').length === 1);
    // the pounce comes while run_in still plays
    assert.deepEqual(await pet.order({ type: 'pounce' }), ['pounce']);
    await pet.waitFor(() => window.__stub.of('pounce_cue').some((c) => c.args.name === 'end'));
    // every seek of run_in from now on stays without `seeked`
    await withhold(pet, 'seeked', 'v_run_in');
    assert.deepEqual(await pet.order({ type: 'run', left: true }), ['runIn']);
    await pet.waitFor(() => window.__stub.of('run_onset').length === 2);
    const onset = (await pet.calls('run_onset'))[1].reason;
    assert.match(onset, /^runIn f\d+$|^run loop/);
    const late = await lateLines(pet);
    assert.ok(late.some((l) => /^clip: v_run_in seeked late, going on at \d+\.\d\ds \(asked for 0\.00s\)$/.test(l)), late.join('\n'));
    assert.equal(late.filter((l) => l.includes('seeked')).length, 1, 'said once');
    // and the chase ends as ever
    await pet.waitReveal('v_run_in', 1);
    assert.deepEqual(await pet.order({ type: 'end-chase' }), ['stareOut']);
    await pet.ff('v_stare_out');
    await pet.waitPhase('sleep', { n: 2 });
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('a stare whose clip ends without `ended`, then a bark that presents no frame, still barks, stands up and sleeps', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await withhold(pet, 'ended', 'v_stare_in');
    await noFrames(pet, 'v_guard_bark');
    await pet.orderShown({ type: 'stare', barkLimit: 2, flip: false }, 'v_stare_in');
    await pet.ff('v_stare_in');
    await pet.waitPhase('guardBark');
    // the bark's frames come from its clock: it is shown, barks twice and stands up
    await pet.waitReveal('v_guard_bark');
    await pet.waitPhase('stareOut');
    const barks = (await pet.sounds()).filter((s) => s.phase === 'guardBark');
    assert.ok(barks.length >= 2, JSON.stringify(barks));
    await pet.ff('v_stare_out');
    await pet.waitPhase('sleep', { n: 2 });
    assert.deepEqual((await pet.phases()).slice(-4), ['stareIn', 'guardBark', 'stareOut', 'sleep']);
    const late = await lateLines(pet);
    for (const want of [/^clip: v_stare_in ended late, going on at 5\.\d\ds$/, /^clip: v_guard_bark first frame late, going on$/, /^clip: v_guard_bark frames late, going on$/]) {
      assert.ok(late.some((l) => want.test(l)), `${want} in\n${late.join('\n')}`);
    }
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('a run whose clip presents no frame is shown, reports its onset from the clock and runs on', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('guardBark');
    await noFrames(pet, 'v_run_in');
    await pet.order({ type: 'run', left: false });
    await pet.waitReveal('v_run_in');
    await pet.waitFor(() => window.__stub.of('run_onset').length === 1);
    const onset = (await pet.calls('run_onset'))[0].reason;
    const m = /^runIn f(\d+)$/.exec(onset);
    assert.ok(m && Number(m[1]) >= 18, onset);
    await pet.waitPhase('run');
    await pet.waitReveal('v_run');
    const late = await lateLines(pet);
    assert.ok(late.includes('clip: v_run_in first frame late, going on'), late.join('\n'));
    assert.ok(late.includes('clip: v_run_in frames late, going on'), late.join('\n'));
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});
