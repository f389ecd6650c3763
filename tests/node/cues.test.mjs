import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PETS, FPS, clipsFor, sfxFor } from '../../ui/dog/pets.js';
import { crosses, cueFrame, exitFromIntro, pounceHold, pounceTimes } from '../../ui/dog/cues.js';

const near = (a, b, eps = 1e-3) => Math.abs(a - b) < eps;

test('sound cue frames come early by onset and latency, scaled by the clip rate', () => {
  const want = {
    dog: { bark: 15.704, jump: 39.6, landing: 63.224 },
    cat: { bark: 37.296, jump: 45.6, landing: 58.224 },
    bird: { bark: 26.784, jump: 38.6, landing: 54.224 },
  };
  for (const [name, w] of Object.entries(want)) {
    const pet = PETS[name];
    const clips = clipsFor(pet);
    const sfx = sfxFor(pet);
    const [bark] = sfx.guardBark;
    const [jump, landing] = sfx.flip;
    assert.ok(bark.bark && !jump.bark && !landing.bark);
    assert.equal(bark.file, pet.voice);
    assert.ok(near(cueFrame(bark.frame, bark.onset, clips.guardBark.rate), w.bark), `${name} bark`);
    assert.ok(near(cueFrame(jump.frame, jump.onset, clips.flip.rate), w.jump), `${name} jump`);
    assert.ok(near(cueFrame(landing.frame, landing.onset, clips.flip.rate), w.landing), `${name} landing`);
  }
});

test('every bark cue lies inside the bark range, so each round barks once', () => {
  for (const pet of Object.values(PETS)) {
    const [bark] = sfxFor(pet).guardBark;
    const f = cueFrame(bark.frame, bark.onset, 4);
    assert.ok(f > 12 && f < 108);
    // a round: frames advancing from the range start to its end cross the cue exactly once
    let n = 0;
    for (let prev = 11, cur = 12; cur < 108; prev = cur, cur += 1.6) n += crosses(prev, cur, f) ? 1 : 0;
    assert.equal(n, 1);
  }
  assert.equal(crosses(15, 15.704, 15.704), true);
  assert.equal(crosses(15.704, 16, 15.704), false);
});

test('pounce durations and holds per pet', () => {
  const want = {
    dog: [0.3889, 0.3611, 0.1667, 0.1944],
    cat: [0.4722, 0.5833, 0.25, 0.3333],
    bird: [0.1944, 0.2222, 0.1389, 0.0833],
  };
  for (const [name, [takeoff, hit, drop, hold]] of Object.entries(want)) {
    const pet = PETS[name];
    const t = pounceTimes(pet.pounce, pet.pounceRate);
    assert.ok(near(t.takeoff, takeoff, 1e-4) && near(t.hit, hit, 1e-4) && near(t.drop, drop, 1e-4), name);
    assert.equal(t.landing, 0);
    assert.equal(t.end, 0);
    assert.ok(near(pounceHold(pet.pounce, pet.pounceRate, t.hit), hold, 1e-4), `${name} hold`);
    assert.equal(pounceHold(pet.pounce, pet.pounceRate, 0), 0);
  }
});

test('leaving during the intro maps the stage of the intro to the exit clip', () => {
  const cases = [
    ['dog', 0.5, { fade: true }],
    ['dog', 0.9, { seek: 3.0 }],
    ['dog', 7.0, { seek: 2.2 }],
    ['dog', 7.1, { seek: 1.25 }],
    ['dog', 9.0, { seek: 0 }],
    ['cat', 0.2, { fade: true }],
    ['cat', 8.0, { seek: 1.0 }],
    ['bird', 6.4, { seek: 1.9 }],
  ];
  for (const [name, t, want] of cases) assert.deepEqual(exitFromIntro(PETS[name].exitCue, t), want, `${name} ${t}`);
});

test('clip table: rates of the run and pounce follow the pet, flip cues in seconds', () => {
  const bird = clipsFor(PETS.bird);
  assert.equal(bird.runIn.rate, 2.5);
  assert.equal(bird.run.rate, 2.5);
  assert.equal(bird.run.repeats, true);
  assert.equal(bird.pounce.rate, 1.5);
  assert.equal(bird.flip.entryCue, 24 / FPS);
  assert.equal(bird.flip.endCue, 110 / FPS);
  assert.equal(bird.guardBark.rangeStart, 12 / FPS);
});

test('the clips kept loaded cover every change a phase can make next', async () => {
  const { warmSet, PHASES } = await import('../../ui/dog/pets.js');
  // every phase a clip end or a fitting order leads to, by phase
  const next = {
    off: ['intro', 'exit'],
    intro: ['sleep', 'exit'],
    sleep: ['stareIn', 'exit', 'intro'],
    stareIn: ['guardBark', 'flip', 'stareOut'],
    guardBark: ['flip', 'stareOut', 'runIn'],
    flip: ['stareOut'],
    stareOut: ['sleep'],
    exit: [],
    runIn: ['run', 'pounce', 'stareOut'],
    run: ['pounce', 'stareOut'],
    pounce: ['runIn', 'stareOut'],
  };
  for (const [phase, list] of Object.entries(next)) {
    const warm = warmSet(phase);
    for (const p of [...list, 'intro', 'exit']) assert.ok(warm.has(p), `${phase} → ${p}`);
    if (phase !== 'off') assert.ok(warm.has(phase));
  }
  assert.ok(warmSet('sleep').size <= 4, 'a sleeping pet keeps few clips loaded');
  for (const phase of [...Object.keys(next), 'dance']) assert.ok([...warmSet(phase)].every((p) => PHASES.includes(p)), phase);
});
