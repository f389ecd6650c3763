// Cards lie above the pet however long the page runs: a clip's reveal never paints it over a card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet, readyReply } from './lib/harness.mjs';

let suite;
before(async () => { suite = await startSuite({ standIns: true }); });
after(async () => { await suite.close(); });

// What is on top at the middle of the clip area, with every clip and card made hit-testable (a hidden
// card is inert too) and the card moved there: hit testing follows the paint order.
const topAtClipCentre = (pet, card) => pet.page.evaluate((id) => {
  for (const v of document.querySelectorAll('#clips video')) v.style.pointerEvents = 'auto';
  const c = document.getElementById(id);
  const area = document.getElementById('clips').getBoundingClientRect();
  const x = area.left + area.width / 2;
  const y = area.top + area.height / 2;
  const inert = c.inert;
  c.inert = false;
  c.style.pointerEvents = 'auto';
  c.style.opacity = '1';
  c.style.left = `${x - 20}px`;
  c.style.top = `${y - 20}px`;
  const hit = document.elementFromPoint(x, y);
  c.style.pointerEvents = '';
  c.inert = inert;
  for (const v of document.querySelectorAll('#clips video')) v.style.pointerEvents = '';
  return hit && (hit === c || c.contains(hit)) ? id : hit ? hit.id || hit.nodeName : null;
}, card);

test('after many phase changes every card still lies above the clips', async () => {
  const pet = await openPet(suite, { reply: readyReply({ wanted: true }) });
  await pet.reach('sleep');
  const rounds = Number(process.env.PAINT_ROUNDS || 10);  // five phase changes each; the fault showed by the fourth
  for (let i = 1; i <= rounds; i++) {
    await pet.order({ type: 'stare', barkLimit: null });
    await pet.waitPhase('guardBark', { n: i });
    await pet.order({ type: 'stopStare' });
    await pet.waitPhase('sleep', { n: i + 1 });
  }
  for (const card of ['bubble', 'countdown', 'reminder', 'tv', 'tvhint']) {
    assert.equal(await topAtClipCentre(pet, card), card);
  }
  await pet.close();
});
