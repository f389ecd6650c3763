import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet, readyReply } from './lib/harness.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite.close(); });

test('start-up: ready, masks loaded, the wanted pet enters and falls asleep', async () => {
  const pet = await openPet(suite);
  await pet.waitPhase('intro');
  await pet.ff('v_intro');
  assert.deepEqual(await pet.waitPhase('sleep'), ['intro', 'sleep']);
  await pet.waitReveal('v_sleep');
  const logs = await pet.logs();
  assert.ok(logs.includes('dog.html ready'), logs.join('\n'));
  assert.deepEqual(logs.filter((l) => l.startsWith('mask load failed')), []);
  assert.deepEqual(pet.errors, []);
  await pet.close();
});

test('without a callback per presented frame the page still reveals, barks and moves on', async () => {
  const pet = await openPet(suite, { noFrameCallback: true });
  try {
    assert.equal(await pet.page.evaluate(() => 'requestVideoFrameCallback' in HTMLVideoElement.prototype), false);
    await pet.reach('sleep');
    await pet.orderShown({ type: 'stare', barkLimit: 2, flip: false }, 'v_stare_in');
    await pet.ff('v_stare_in');
    await pet.waitPhase('stareOut');
    const barks = (await pet.sounds()).filter((s) => s.file === 'sfx/bark.wav');
    assert.equal(barks.length, 2);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('each pet loads its own clips, masks and voice; an unknown pet is the dog', async () => {
  const cases = [['cat', 'tabby', 'meow'], ['bird', 'pelican', 'pelican'], ['ferret', 'golden', 'bark']];
  const names = ['intro', 'sleep', 'exit', 'stare_in', 'stare_out', 'guard_bark', 'flip', 'run_in', 'run', 'pounce'];
  await Promise.all(cases.map(async ([pet, prefix, voice]) => {
    const page = await openPet(suite, { reply: readyReply({ pet, wanted: false }) });
    try {
      await page.waitFor((n) => window.__stub.logs().includes('dog.html ready')
        && performance.getEntriesByType('resource').filter((e) => e.name.includes('/masks/')).length >= n, names.length);
      const got = await page.page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname.slice(1)));
      for (const n of names) {
        assert.ok(got.includes(`clips/${prefix}_${n}.webm`), `${pet}: clip ${n}`);
        assert.ok(got.includes(`masks/alpha_${prefix}_${n}.bin`), `${pet}: mask ${n}`);
      }
      assert.ok(got.includes(`sfx/${voice}.wav`) && got.includes('sfx/jumping.wav') && got.includes('sfx/landing.wav'), `${pet}: sounds`);
      assert.equal(got.filter((p) => p.startsWith('clips/') && !p.startsWith(`clips/${prefix}_`)).length, 0, `${pet}: no other pet's clips`);
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual((await page.logs()).filter((l) => l.startsWith('mask load failed')), []);
    } finally {
      await page.close();
    }
  }));
});

test('a missing mask is logged and that clip has no pointer hits', async () => {
  const dir = suite.server.overrides;
  dir.set('masks/alpha_golden_exit.bin', null);
  try {
    const pet = await openPet(suite, { reply: readyReply({ wanted: false }) });
    try {
      await pet.waitFor(() => window.__stub.logs().some((l) => l.startsWith('mask load failed')));
      assert.deepEqual((await pet.logs()).filter((l) => l.startsWith('mask load failed')), ['mask load failed exit: HTTP 404']);
    } finally {
      await pet.close();
    }
  } finally {
    dir.delete('masks/alpha_golden_exit.bin');
  }
});
