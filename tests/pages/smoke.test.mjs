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
  await pet.waitShown('v_sleep');
  const logs = await pet.logs();
  assert.ok(logs.includes('dog.html ready'), logs.join('\n'));
  assert.deepEqual(logs.filter((l) => l.startsWith('mask load failed')), []);
  assert.deepEqual(pet.errors, []);
  await pet.close();
});
