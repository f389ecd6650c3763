// The window's input boxes: the sleeping pet's sleep box while the page draws it; the shown cards,
// covering each card as drawn on every frame (its pop, its glide after the head) while sending far
// fewer changes than frames; a hidden card leaves them at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet } from './lib/harness.mjs';
import { SLACK_PX } from '../../ui/dog/input_boxes.js';

let suite;
before(async () => { suite = await startSuite({ standIns: true }); });
after(async () => { await suite.close(); });

/**
 * From now on, once per frame (after that frame's callbacks): the reminder card's box as drawn and
 * the input boxes the window holds then.
 */
const sample = (pet) => pet.stub(() => {
  const st = window.__stub;
  st.frames = [];
  const look = () => {
    const el = document.getElementById('reminder');
    const r = el.getBoundingClientRect();
    const held = st.inputBoxes.at(-1);
    st.frames.push({ on: el.classList.contains('on'), x: r.left, y: r.top, width: r.width, height: r.height, held: held ? held.boxes : [] });
    requestAnimationFrame(() => setTimeout(look, 0));
  };
  requestAnimationFrame(() => setTimeout(look, 0));
});
const frames = (pet) => pet.stub(() => {
  const f = window.__stub.frames;
  window.__stub.frames = [];
  return f;
});
const sends = (pet) => pet.stub(() => window.__stub.inputBoxes.length);
const covered = (f) => f.held.some((b) => b.x <= f.x && b.y <= f.y && b.x + b.width >= f.x + f.width && b.y + b.height >= f.y + f.height);
/** Waits until `n` more frames have been sampled. */
const moreFrames = async (pet, n) => {
  const k = await pet.stub(() => window.__stub.frames.length);
  await pet.waitFor((want) => window.__stub.frames.length >= want, k + n);
};
// The stare clip's own time by which the card has long finished gliding after the head: it goes 40 %
// of the way each clip frame, some 15 frames from the lying head to the standing one.
const GLIDED_S = 1.5;

test('the reminder card is in the window\'s input boxes on every frame of its pop and its glide, and leaves them when hidden', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    // the sleeping pet's sleep box while the page draws it, nothing once the program's shape holds it
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 1 && window.__stub.inputBoxes.at(-1)?.boxes.length === 0);
    const { sent, clip } = await pet.stub(() => {
      const r = document.getElementById('v_sleep').getBoundingClientRect();
      return { sent: window.__stub.inputBoxes.map((e) => e.boxes), clip: { x: r.left, y: r.top, width: r.width, height: r.height } };
    });
    const [asleep] = sent[0];
    assert.equal(sent[0].length, 1, JSON.stringify(sent));
    assert.ok(asleep.x > clip.x && asleep.x + asleep.width < clip.x + clip.width && asleep.y > clip.y &&
      asleep.y + asleep.height < clip.y + clip.height + SLACK_PX + 1, `sleep box ${JSON.stringify(asleep)} in ${JSON.stringify(clip)}`);
    await sample(pet);
    await pet.order({ type: 'reminder', message: 'Stretch', time: '9:05 PM', health: false, icon: null });
    await pet.waitFor(() => document.getElementById('reminder').getAnimations().length === 0 && window.__stub.frames.length > 10);
    // (a few frames of the card at rest)
    await moreFrames(pet, 5);
    let seen = (await frames(pet)).filter((f) => f.on);
    const popped = await sends(pet);
    assert.ok(seen.length >= 10, `${seen.length} frames`);
    assert.deepEqual(seen.filter((f) => !covered(f)), [], 'the card as drawn lies in its input box on every frame');
    assert.ok(popped < seen.length / 2, `${popped} changes sent over ${seen.length} frames of the pop`);
    // at rest: the box is the card's, rounded out and grown by the slack, nothing more
    const [box] = seen.at(-1).held;
    const card = await pet.box('reminder');
    for (const [side, d] of [['left', card.left - box.x], ['top', card.top - box.y],
      ['right', box.x + box.width - card.right], ['bottom', box.y + box.height - card.bottom]]) {
      assert.ok(d >= 0 && d <= SLACK_PX + 1, `${side}: ${d} px of room`);
    }

    // the pet stands up: the card glides after its head, a few pixels a frame
    const before = await sends(pet);
    await pet.order({ type: 'stare', barkLimit: null });
    await pet.waitPhase('stareIn');
    await pet.waitReveal('v_stare_in');
    await pet.waitFor((t) => document.getElementById('v_stare_in').currentTime >= t, GLIDED_S);
    await moreFrames(pet, 2);
    seen = (await frames(pet)).filter((f) => f.on);
    const moved = seen.filter((f, i) => i > 0 && (f.x !== seen[i - 1].x || f.y !== seen[i - 1].y)).length;
    const glided = (await sends(pet)) - before;
    assert.ok(moved >= 5, `the card moved on ${moved} frames`);
    assert.deepEqual(seen.filter((f) => !covered(f)), [], 'the gliding card lies in its input box on every frame');
    assert.ok(glided > 0 && glided < moved, `${glided} changes sent for ${moved} frames of the card moving`);

    // hidden: it lets the pointer through at once
    await pet.order({ type: 'reminder-hide' });
    const last = await pet.stub(() => ({ boxes: window.__stub.inputBoxes.at(-1).boxes, on: document.getElementById('reminder').classList.contains('on') }));
    assert.deepEqual(last, { boxes: [], on: false });
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});
