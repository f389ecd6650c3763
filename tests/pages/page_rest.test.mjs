// The page loaded anew while the program drew the sleep loop (the page rested): dog_ready's `rest`
// brings it back straight into sleep under the program's loop, with nothing reported and nothing
// shown anew, and what arrived meanwhile is replayed in order through the paths live events take. A
// `rest` the page cannot read means a normal start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet, readyReply, GEO } from './lib/harness.mjs';
import { FRAMES } from './lib/fixtures.mjs';
import { NEAR_MS } from '../../ui/dog/sleep_loop.js';

// The cat: its sleep clip has an odd number of frames, so that the program's loop (every second
// frame) goes round from its last frame to the clip's first.
const PET = 'cat';
const SLEEP = FRAMES.tabby.sleep;

const TV = '<!doctype html><title>cam</title><body>live</body>';

let suite;
// The sleep clip's box on this window, as the page last sent it to the program, by facing.
const boxes = {};
before(async () => {
  suite = await startSuite({ standIns: true });
  // a page that shows nothing (the program says the pet sleeps) lays the clip out all the same
  const pet = await openPet(suite, { reply: readyReply({ phase: 'sleep', pet: PET }) });
  try {
    const box = () => pet.page.evaluate(() => {
      const r = document.getElementById('v_sleep').getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    boxes.right = await box();
    await pet.order({ type: 'face', left: true });
    boxes.left = await box();
  } finally {
    await pet.close();
  }
  assert.ok(boxes.left.x !== boxes.right.x, 'the mirrored clip has its own box');
});
after(async () => { await suite.close(); });
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** dog_ready's reply of a page woken from rest: the program's loop and what was held meanwhile. */
function restReply({ left = false, frame = 37, away = [], over = {} } = {}) {
  const loop = { box: boxes[left ? 'left' : 'right'], frame, left, shape: true };
  return readyReply({ phase: 'sleep', pet: PET, rest: { loop, away }, ...over });
}

const record = (pet) => pet.stub(() => ({
  calls: window.__stub.calls.map((c) => ({ cmd: c.cmd, args: c.args, t: c.t })),
  reveals: window.__stub.styles.filter((s) => s.shown).map((s) => ({ id: s.id, t: s.t })),
  hops: window.__stub.animationTimes.filter((a) => a.what === 'dogarea'),
  seeks: window.__stub.sleepSeeks,
}));
const clips = (pet) => pet.page.evaluate(() => {
  const v = document.getElementById('v_sleep');
  const r = v.getBoundingClientRect();
  return {
    loaded: [...document.querySelectorAll('#clips video')].filter((e) => e.hasAttribute('src')).map((e) => e.id),
    sleep: { opacity: v.style.opacity, visibility: v.style.visibility, src: v.hasAttribute('src'), paused: v.paused },
    box: { x: r.left, y: r.top, width: r.width, height: r.height },
    facing: document.getElementById('clips').style.transform,
  };
});
const of = (calls, cmd) => calls.filter((c) => c.cmd === cmd);

test('woken from rest the pet sleeps under the program\'s loop at once: no intro, nothing reported, nothing sent anew', async () => {
  const pet = await openPet(suite, { reply: restReply({ left: true }) });
  try {
    // the stare a wake-up shows is loaded, and the sleep clip for the take-back the page was woken
    // for; it is given back as after the pointer came near the sleeping pet, when nothing needs it
    await pet.waitFor(() => document.getElementById('v_stare_in').readyState >= 1, undefined, 10000);
    await pause(500);
    let c = await clips(pet);
    assert.deepEqual(c.sleep, { opacity: '1', visibility: 'hidden', src: true, paused: true }, 'the sleep clip is the shown one, hidden, loaded');
    assert.deepEqual(c.loaded, ['v_sleep', 'v_stare_in']);
    await pause(NEAR_MS);
    c = await clips(pet);
    assert.deepEqual(c.sleep, { opacity: '1', visibility: 'hidden', src: false, paused: true }, 'and given back');
    assert.deepEqual(c.loaded, ['v_stare_in']);
    assert.equal(c.facing, 'scaleX(-1)', 'facing as the program\'s loop');
    const r = await record(pet);
    assert.deepEqual(of(r.calls, 'phase_changed'), []);
    assert.deepEqual(r.reveals.filter((x) => x.id !== 'v_sleep'), [], 'no clip revealed (no intro)');
    assert.deepEqual(of(r.calls, 'sleep_loop_show'), [], 'the layout is the one the program draws: no new show');
    assert.deepEqual(of(r.calls, 'cursor_probe'), [], 'no probing while the program shapes the input');
    assert.equal(of(r.calls, 'sleep_loop_take').length + of(r.calls, 'sleep_loop_hide').length, 0);

    // a change of the layout does go to the program, from where its loop is by now
    const t0 = await pet.page.evaluate(() => performance.now());
    await pet.order({ type: 'face', left: false });
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 1);
    const [show] = await pet.calls('sleep_loop_show');
    const t1 = await pet.page.evaluate(() => performance.now());
    const t = r.calls.find((x) => x.cmd === 'dog_ready').t;
    // (the page counts from when it had the reply, a little after it asked)
    const lo = 2 * (18 + Math.floor(((t0 - t) * 12) / 1000) - 1);
    const hi = 2 * (18 + Math.floor(((t1 - t) * 12) / 1000) + 1);
    const wrap = (f) => (Math.floor(f / 2) % Math.ceil(SLEEP / 2)) * 2;
    assert.ok(Number.isInteger(show.frame) && [...Array((hi - lo) / 2 + 1).keys()].some((k) => wrap(lo + 2 * k) === wrap(show.frame)),
      `frame ${show.frame} is the program's loop, on from 37 at 12 fps (${lo}…${hi})`);
    assert.deepEqual({ left: show.left, shape: show.shape, box: show.box }, { left: false, shape: true, box: (await clips(pet)).box });
    assert.deepEqual(await pet.phases(), []);

    // a wake from the program's last frame: the take-back loads the clip, learns its length from it
    // and goes round to the first frame
    await pet.stub((last) => { window.__stub.replies.sleep_loop_take = () => ({ frame: last }); }, SLEEP - 1);
    await pet.orderShown({ type: 'stare', barkLimit: null, flip: false }, 'v_stare_in');
    assert.ok((await pet.logs()).some((l) => /^sleep loop: taken back at f0 in \d+ms$/.test(l)), (await pet.logs()).join('\n'));
    assert.deepEqual(await pet.phases(), ['stareIn']);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('what arrived meanwhile is replayed in order: the hop once the page\'s picture is back and before the stare, no second dog_clicked', async () => {
  const away = [
    { event: 'hop', payload: { u: 0.52, v: 0.71 } },
    { event: 'chirp', payload: {} },
    { event: 'hop', payload: { u: 'middle', v: 0.7 } },
    42,
    { event: 'hop' },
    { event: 'wb', payload: { type: 'stare', barkLimit: null, flip: false } },
  ];
  const pet = await openPet(suite, { reply: restReply({ away }) });
  try {
    await pet.waitReveal('v_stare_in', 0, 15000);
    let r = await record(pet);
    const take = of(r.calls, 'sleep_loop_take')[0];
    const hide = of(r.calls, 'sleep_loop_hide')[0];
    assert.ok(take && hide && take.t <= hide.t, 'the loop is taken back');
    assert.equal(r.hops.length, 1, 'one hop: the malformed ones are skipped');
    assert.ok(r.hops[0].t >= hide.t, 'the hop begins once the program\'s picture is gone');
    const stareIn = r.reveals.find((x) => x.id === 'v_stare_in');
    assert.ok(r.hops[0].t <= stareIn.t, 'and before the stare shows');
    // the stub answers frame 0 (this page never showed the loop): the clip goes on from frame 1,
    // its frame count learned from the clip the take-back loaded
    const seek = r.seeks.filter((s) => s.t <= hide.t).pop();
    assert.ok(seek && Math.abs(seek.time * 24 - 1) < 0.1, `the sleep clip seeks to frame 1 before the overlay goes: ${seek && seek.time * 24}`);
    assert.ok((await pet.logs()).some((l) => /^sleep loop: taken back at f1 in \d+ms$/.test(l)), (await pet.logs()).join('\n'));
    assert.deepEqual(of(r.calls, 'phase_changed').map((c) => c.args.phase), ['stareIn']);
    // until the picture is back only the clips it needs are fetched: the others would slow it down
    const fetched = await pet.page.evaluate(() => performance.getEntriesByType('resource')
      .map((e) => ({ clip: (/_([a-z_]+)\.webm$/.exec(e.name) || [])[1], t: e.startTime })).filter((e) => e.clip));
    assert.deepEqual(fetched.filter((e) => e.t < hide.t).map((e) => e.clip).sort(), ['sleep', 'stare_in']);
    await pet.waitFor(() => performance.getEntriesByType('resource').filter((e) => e.name.endsWith('.webm')).length > 2,
      undefined, 5000);  // the rest follows

    // the stare goes on as a live one, and the pet falls asleep again under the program's loop
    await pet.ff('v_stare_in');
    await pet.waitPhase('guardBark');
    await pet.orderShown({ type: 'stopStare' }, 'v_stare_out');
    await pet.ff('v_stare_out');
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 1);
    r = await record(pet);
    assert.deepEqual(of(r.calls, 'phase_changed').map((c) => c.args.phase), ['stareIn', 'guardBark', 'stareOut', 'sleep']);
    const [show] = of(r.calls, 'sleep_loop_show');
    assert.ok(show.args.frame >= 0 && show.args.frame < SLEEP, `frame ${show.args.frame}`);
    assert.deepEqual(of(r.calls, 'dog_clicked'), [], 'the program reported the click itself');
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('a held geometry re-lays the page and a held double click opens the TV over the sleeping pet', async () => {
  const geo = { ...GEO, width: 400, dog_height: 320 };
  const away = [
    { event: 'geometry', payload: { ...GEO, width: 300, dog_height: 300 } },
    { event: 'geometry', payload: geo },
    { event: 'geometry', payload: { ...GEO, dog_height: 'tall' } },
    { event: 'tv', payload: null },
  ];
  const pet = await openPet(suite, { reply: restReply({ away }), tvPage: TV });
  try {
    await pet.waitFor(() => document.getElementById('tv').classList.contains('on'), undefined, 10000);
    // the TV's box takes the pointer beside the program's shape of the sleeping pet
    await pet.waitFor(() => {
      const r = document.getElementById('tv').getBoundingClientRect();
      const held = window.__stub.inputBoxes.at(-1);
      return !!held && held.boxes.some((b) => b.x <= r.left && b.y <= r.top && b.x + b.width >= r.right && b.y + b.height >= r.bottom);
    }, undefined, 10000);
    const laid = await pet.page.evaluate(() => ({
      area: document.getElementById('dogarea').style.height,
      frame: document.getElementById('tvf').style.width,
    }));
    // the last good geometry holds, and the TV's frame is sized from its width: 0.8 × 400 − 12
    assert.deepEqual(laid, { area: '320px', frame: '308px' });
    assert.deepEqual(await pet.calls('tv_state'), [{ open: true, reason: 'double_click' }]);
    const shows = await pet.calls('sleep_loop_show');
    assert.deepEqual({ box: shows[shows.length - 1].box, left: shows[shows.length - 1].left }, { box: (await clips(pet)).box, left: false });
    assert.ok(shows.every((c) => c.shape === true), 'the program shapes the input, card or not');
    assert.deepEqual(await pet.phases(), []);
    assert.deepEqual(await pet.calls('dog_clicked'), []);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('a rest the page cannot read means a normal start: the pet enters', async () => {
  const good = () => ({ box: { ...boxes.right }, frame: 37, left: false, shape: true });
  const rows = [
    ['well formed (the control)', { loop: good(), away: [] }, false],
    ['not a record', 'asleep', true],
    ['no loop', { away: [] }, true],
    ['no away', { loop: good() }, true],
    ['box without a width', { loop: { ...good(), box: { x: 0, y: 210, height: 286 } }, away: [] }, true],
    ['box of no height', { loop: { ...good(), box: { ...boxes.right, height: 0 } }, away: [] }, true],
    ['frame between frames', { loop: { ...good(), frame: 2.5 }, away: [] }, true],
    ['facing a text', { loop: { ...good(), left: 'no' }, away: [] }, true],
    ['no shape', { loop: { box: good().box, frame: 37, left: false }, away: [] }, true],
  ];
  for (const [what, rest, enters] of rows) {
    // wanted and off: without a rest the intro plays
    const pet = await openPet(suite, { reply: readyReply({ pet: PET, rest }) });
    try {
      if (enters) {
        await pet.waitPhase('intro', { timeout: 10000 });
      } else {
        await pet.waitFor(() => document.getElementById('v_stare_in').readyState >= 1, undefined, 10000);
        await pause(300);
      }
      assert.deepEqual(await pet.phases(), enters ? ['intro'] : [], what);
      assert.equal((await clips(pet)).sleep.visibility, enters ? '' : 'hidden', what);
      assert.deepEqual(pet.errors, [], what);
    } finally {
      await pet.close();
    }
  }
});
