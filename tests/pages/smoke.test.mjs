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
    await pet.order({ type: 'stare', barkLimit: 2, flip: false });
    await pet.reach('sleep');
    await pet.orderShown({ type: 'stare', barkLimit: 2, flip: false }, 'v_stare_in');
    await pet.ff('v_stare_in');
    await pet.waitPhase('stareOut', { timeout: 20000 });
    const barks = (await pet.sounds()).filter((s) => s.file === 'sfx/bark.wav');
    assert.equal(barks.length, 2);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});
