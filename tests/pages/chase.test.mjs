// A chase as the page plays it: run out with its onset report, pounce with its cues and hold, run
// home, end of the chase back to sleep.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet } from './lib/harness.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite.close(); });

const mirrored = (pet) => pet.page.evaluate(() => document.getElementById('clips').style.transform === 'scaleX(-1)');
const revealOf = (pet, id, n = 1) => pet.stub(([i, k]) => window.__stub.styles.filter((s) => s.id === i && s.shown)[k - 1] || null, [id, n]);

test('a whole chase: onsets once per run, pounce cues in order with their durations, home and asleep', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('guardBark');
    // out to the left: a turn, so a cut, and the pet is mirrored when run_in shows
    const [reported, before] = await pet.page.evaluate(() => [
      window.__stub.emit('wb', { type: 'run', left: true }),
      document.getElementById('clips').style.transform,
    ]);
    assert.deepEqual(reported, ['runIn']);
    assert.equal(before, '', 'not mirrored before the reveal');
    await pet.waitFor(() => window.__stub.of('run_onset').length === 1);
    const onset = (await pet.calls('run_onset'))[0].reason;
    const m = /^runIn f(\d+)$/.exec(onset);
    // at the first frame shown from frame 18 on (a busy machine shows fewer frames)
    assert.ok(m && Number(m[1]) >= 18 && Number(m[1]) < 70, `onset from the run_in frame 18: ${onset}`);
    assert.equal(await mirrored(pet), true);
    const cut = await revealOf(pet, 'v_run_in');
    assert.equal(cut.transition, '', 'a turning run cuts');
    assert.ok((await pet.logs()).some((l) => new RegExp(`^run: onset ${onset} \\+\\d+ms after startRun$`).test(l)));

    await pet.waitPhase('run');
    await pet.waitReveal('v_run');
    assert.equal((await pet.calls('run_onset')).length, 1, 'one onset per run');

    assert.deepEqual(await pet.order({ type: 'pounce' }), ['pounce']);
    await pet.waitFor(() => window.__stub.of('pounce_cue').length === 4);
    const cues = await pet.stub(() => window.__stub.of('pounce_cue').map((c) => ({ ...c.args, t: c.t })));
    assert.deepEqual(cues.map((c) => c.name), ['takeoff', 'hit', 'landing', 'end']);
    const want = [0.3889, 0.3611, 0, 0];
    cues.forEach((c, i) => assert.ok(Math.abs(c.dur - want[i]) < 1e-3, `${c.name} dur ${c.dur}`));
    // the hit pose is held while the window falls: the landing frame comes after the whole fall
    assert.ok(cues[2].t - cues[1].t >= 0.3 * 1000, `hit → landing ${cues[2].t - cues[1].t} ms`);
    const logs = await pet.logs();
    assert.ok(logs.includes('pounce: hold hit pose 0.19s → drop 51→57f'), logs.join('\n'));
    for (const name of ['takeoff', 'hit', 'landing', 'end']) assert.ok(logs.includes(`pounce: cue ${name}`));

    // home to the right: another turn and a second onset
    assert.deepEqual(await pet.order({ type: 'run', left: false }), ['runIn']);
    await pet.waitFor(() => window.__stub.of('run_onset').length === 2);
    assert.equal(await mirrored(pet), false);
    assert.deepEqual(await pet.order({ type: 'end-chase' }), ['stareOut']);
    await pet.waitReveal('v_stare_out');
    await pet.ff('v_stare_out');
    await pet.waitPhase('sleep', { n: 2 });
    await pet.waitReveal('v_sleep', 1);
    const sleep = await revealOf(pet, 'v_sleep', 2);
    assert.match(sleep.transition, /opacity 0\.4s linear/, 'stareOut dissolves into sleep');
    assert.deepEqual(await pet.phases(), ['intro', 'sleep', 'stareIn', 'guardBark', 'runIn', 'run', 'pounce', 'runIn', 'stareOut', 'sleep']);
    const sounds = await pet.sounds();
    assert.ok(sounds.every((s) => s.phase === 'guardBark'), `no sound during the chase: ${JSON.stringify(sounds)}`);
    assert.equal((await pet.calls('run_onset')).length, 2);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('a run in the facing direction dissolves; the end of a chase faces right again', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('guardBark');
    await pet.order({ type: 'run', left: false });
    await pet.waitReveal('v_run_in');
    assert.match((await revealOf(pet, 'v_run_in')).transition, /opacity 0\.1s linear/);
    await pet.order({ type: 'pounce' });
    await pet.waitReveal('v_pounce');
    await pet.order({ type: 'run', left: true });
    await pet.waitReveal('v_run_in', 1);
    assert.equal(await mirrored(pet), true);
    assert.deepEqual(await pet.order({ type: 'end-chase' }), ['stareOut']);
    await pet.waitReveal('v_stare_out');
    assert.equal(await mirrored(pet), false, 'stareOut stands facing right');
    // orders that do not fit stareOut change nothing
    for (const type of ['run', 'pounce', 'end-chase']) assert.deepEqual(await pet.order({ type, left: true }), []);
  } finally {
    await pet.close();
  }
});

test('a pounce that ends before its end frame reports the end once, at the clip end', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('run');
    await pet.order({ type: 'pounce' });
    await pet.waitReveal('v_pounce');
    // jump past the hit straight to the last moments of the clip
    await pet.waitFor(() => window.__stub.of('pounce_cue').length >= 2);
    await pet.page.evaluate(() => {
      const v = document.getElementById('v_pounce');
      v.currentTime = v.duration - 0.05;
      v.play();
    });
    await pet.waitFor(() => window.__stub.of('pounce_cue').some((c) => c.args.name === 'end'));
    await new Promise((r) => setTimeout(r, 300));
    const names = (await pet.calls('pounce_cue')).map((c) => c.name);
    assert.equal(names.filter((n) => n === 'end').length, 1, names.join());
    assert.equal(new Set(names).size, names.length, 'every cue once');
  } finally {
    await pet.close();
  }
});
