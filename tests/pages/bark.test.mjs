// Stares: barks on their frames, the bark limit, flip or not, and stopping during the stare-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet } from './lib/harness.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite.close(); });

const barks = (pet) => pet.stub(() => window.__stub.sounds.filter((s) => s.file === 'sfx/bark.wav').length);

async function stare(pet, order) {
  await pet.reach('sleep');
  assert.deepEqual(await pet.order({ type: 'stare', ...order }), ['stareIn']);
  await pet.waitReveal('v_stare_in');
  await pet.ff('v_stare_in');
  await pet.waitReveal('v_guard_bark');
}

test('a reminder stare barks three times, flips with its jump and landing, and goes back to sleep', async () => {
  const pet = await openPet(suite);
  try {
    await stare(pet, { barkLimit: 3, flip: true });
    await pet.waitPhase('flip');
    assert.equal(await barks(pet), 3);
    await pet.waitReveal('v_flip');
    const flip = await pet.stub(() => window.__stub.styles.find((s) => s.id === 'v_flip' && s.shown));
    assert.equal(flip.transition, '', 'the flip cuts in');
    assert.ok(flip.time >= 18 / 24 - 0.01 && flip.time < 18 / 24 + 0.3, `flip from its entry cue: ${flip.time}`);
    await pet.waitPhase('stareOut');
    await pet.ff('v_stare_out');
    await pet.waitPhase('sleep', { n: 2 });
    assert.deepEqual(await pet.phases(), ['intro', 'sleep', 'stareIn', 'guardBark', 'flip', 'stareOut', 'sleep']);
    const sounds = await pet.sounds();
    assert.deepEqual(sounds, [
      { file: 'sfx/bark.wav', phase: 'guardBark' },
      { file: 'sfx/bark.wav', phase: 'guardBark' },
      { file: 'sfx/bark.wav', phase: 'guardBark' },
      { file: 'sfx/jumping.wav', phase: 'flip' },
      { file: 'sfx/landing.wav', phase: 'flip' },
    ]);
  } finally {
    await pet.close();
  }
});

test('without flip the limited stare dissolves into stareOut', async () => {
  const pet = await openPet(suite);
  try {
    await stare(pet, { barkLimit: 3, flip: false });
    await pet.waitPhase('stareOut');
    assert.equal(await barks(pet), 3);
    await pet.waitReveal('v_stare_out');
    const out = await pet.stub(() => window.__stub.styles.find((s) => s.id === 'v_stare_out' && s.shown));
    assert.match(out.transition, /opacity 0\.28s linear/);
    assert.ok(!(await pet.phases()).includes('flip'));
  } finally {
    await pet.close();
  }
});

test('a guard stare barks once a round until it is stopped', async () => {
  const pet = await openPet(suite);
  try {
    await stare(pet, { barkLimit: null });
    await pet.waitFor(() => window.__stub.sounds.filter((s) => s.file === 'sfx/bark.wav').length >= 4);
    // one bark a round: the range (frames 12 to 108) turns between any two barks
    const seeks = await pet.stub(() => window.__stub.sounds.filter((s) => s.file === 'sfx/bark.wav').map((s) => s.seeks));
    for (let i = 1; i < seeks.length; i++) assert.ok(seeks[i] > seeks[i - 1], `the range turned between barks: ${seeks}`);
    assert.deepEqual((await pet.phases()).slice(-1), ['guardBark']);
    assert.deepEqual(await pet.order({ type: 'stopStare' }), ['flip']);
  } finally {
    await pet.close();
  }
});

test('stopStare during the stare-in lets it finish, then leaves guardBark at once', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await pet.order({ type: 'stare', barkLimit: null, flip: false });
    await pet.waitReveal('v_stare_in');
    assert.deepEqual(await pet.order({ type: 'stopStare' }), []);
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual((await pet.phases()).slice(-1), ['stareIn'], 'stareIn plays on');
    await pet.ff('v_stare_in');
    await pet.waitPhase('stareOut');
    assert.deepEqual((await pet.phases()).slice(2), ['stareIn', 'guardBark', 'stareOut']);
    assert.equal(await barks(pet), 0);
  } finally {
    await pet.close();
  }
});
