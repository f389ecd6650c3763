// The sleep loop drawn by the program: handed over once the pet sleeps, taken back (from the frame
// after the one the program stopped on) before anything else shows, the clip played where the
// program refuses; the pointer probe off while the program shapes the input; no frame callbacks
// or endless animations on a still page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet } from './lib/harness.mjs';
import { NEAR_MS } from '../../ui/dog/sleep_loop.js';
import { PROBE_MS } from '../../ui/dog/pointer.js';

let suite;
before(async () => { suite = await startSuite({ standIns: true }); });
after(async () => { await suite.close(); });
/**
 * Waits until `n` periods of the pointer probe have passed on the page's own timers: a timer of the
 * probe's period started now has run n times (a probe timer running meanwhile would have run at
 * least n - 1 times, however slow the machine).
 */
const probePeriods = (pet, n) => pet.page.evaluate(([ms, k]) => new Promise((resolve) => {
  let ticks = 0;
  const id = setInterval(() => {
    ticks += 1;
    if (ticks < k) return;
    clearInterval(id);
    resolve();
  }, ms);
}), [PROBE_MS, n]);
/** The probes the page makes over ten of its periods. */
const probesOverTen = async (pet) => {
  const before = (await pet.calls('cursor_probe')).length;
  await probePeriods(pet, 10);
  return (await pet.calls('cursor_probe')).length - before;
};

/** Every call with its time, and the reveals of the clips. */
const record = (pet) => pet.stub(() => ({
  calls: window.__stub.calls.map((c) => ({ cmd: c.cmd, args: c.args, t: c.t })),
  reveals: window.__stub.styles.filter((s) => s.shown).map((s) => ({ id: s.id, t: s.t })),
}));
const sleepClip = (pet) => pet.page.evaluate(() => {
  const v = document.getElementById('v_sleep');
  const r = v.getBoundingClientRect();
  return { paused: v.paused, visibility: v.style.visibility, time: v.currentTime, box: { x: r.left, y: r.top, width: r.width, height: r.height } };
});
const shows = (calls) => calls.filter((c) => c.cmd === 'sleep_loop_show');
const last = (list) => list[list.length - 1];

test('the program draws the loop exactly while asleep; the page goes on from the frame handed back', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 1);
    await pet.waitFor(() => document.getElementById('v_sleep').style.visibility === 'hidden');
    let r = await record(pet);
    const [show] = shows(r.calls);
    const sleepAt = r.calls.findIndex((c) => c.cmd === 'phase_changed' && c.args.phase === 'sleep');
    assert.ok(r.calls.indexOf(r.calls.find((c) => c.cmd === 'sleep_loop_show')) > sleepAt, 'show after the sleep phase begins');
    assert.ok(show.t >= r.reveals.find((x) => x.id === 'v_sleep').t, 'show once the sleeping pet is on screen');
    const clip = await sleepClip(pet);
    assert.ok(Number.isInteger(show.args.frame) && show.args.frame >= 0 && show.args.frame < 76, `frame ${show.args.frame}`);
    assert.deepEqual({ left: show.args.left, shape: show.args.shape, box: show.args.box }, { left: false, shape: true, box: clip.box });
    assert.ok((await pet.logs()).includes(`sleep loop: handed over at f${show.args.frame}`), 'the hand-over is logged');
    // asleep: every clip still, no frame callback waiting, no probing
    assert.equal(clip.paused, true);
    assert.deepEqual(await pet.page.evaluate(() => [...document.querySelectorAll('#clips video')].filter((v) => !v.paused).map((v) => v.id)), []);
    assert.deepEqual(await pet.stub(() => window.__stub.pendingOnPaused()), []);
    assert.equal(await probesOverTen(pet), 0, 'no probe while the program shapes the input');

    // waking: the program answers late, stopped at frame 40; the clip seeks to 41 and plays before
    // the overlay goes and stareIn shows
    await pet.stub(() => {
      const st = window.__stub;
      st.replies.sleep_loop_take = () => new Promise((r) => setTimeout(() => r({ frame: 40 }), 250));
      st.replies.sleep_loop_hide = () => {
        const v = document.getElementById('v_sleep');
        st.atHide = { paused: v.paused, visibility: v.style.visibility, time: v.currentTime };
        return null;
      };
    });
    await pet.orderShown({ type: 'stare', barkLimit: null, flip: false }, 'v_stare_in');
    r = await record(pet);
    const take = r.calls.find((c) => c.cmd === 'sleep_loop_take');
    const hide = r.calls.find((c) => c.cmd === 'sleep_loop_hide');
    const stareIn = r.reveals.find((x) => x.id === 'v_stare_in');
    assert.ok(take && hide && take.t <= hide.t && hide.t <= stareIn.t, 'take and hide before stareIn is revealed');
    const seek = last(await pet.stub(() => window.__stub.sleepSeeks));
    assert.ok(Math.abs(seek.time - 41 / 24) < 0.005, `sleep clip seeks to frame 41: ${seek.time * 24}`);
    const atHide = await pet.stub(() => window.__stub.atHide);
    assert.equal(atHide.paused, false, 'playing when the overlay goes');
    assert.equal(atHide.visibility, '');
    assert.ok(atHide.time >= 41 / 24 - 0.005, `from frame 41 on: ${atHide.time * 24}`);
    await pet.waitFor((t) => window.__stub.calls.some((c) => c.cmd === 'cursor_probe' && c.t > t), hide.t);

    // back to sleep: the loop goes to the program again once the dissolve is over
    await pet.ff('v_stare_in');
    await pet.waitReveal('v_guard_bark');
    await pet.orderShown({ type: 'stopStare' }, 'v_stare_out');
    await pet.ff('v_stare_out');
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 2);
    r = await record(pet);
    assert.deepEqual(r.calls.filter((c) => c.cmd === 'phase_changed').map((c) => c.args.phase),
      ['intro', 'sleep', 'stareIn', 'guardBark', 'stareOut', 'sleep']);
    // the loop is the program's only during sleep phases
    let phase = 'off';
    let on = false;
    for (const c of r.calls) {
      if (c.cmd === 'phase_changed') phase = c.args.phase;
      if (c.cmd === 'sleep_loop_show') {
        assert.equal(phase, 'sleep', 'shown only in sleep');
        on = true;
      }
      if (c.cmd === 'sleep_loop_hide') on = false;
      if (c.cmd === 'phase_changed' && phase !== 'sleep' && on) {
        assert.ok(r.reveals.filter((x) => x.t > c.t && x.t < hide.t).length === 0, 'nothing revealed before the hide');
      }
    }
    const secondSleep = r.reveals.filter((x) => x.id === 'v_sleep')[1];
    assert.ok(last(shows(r.calls)).t >= secondSleep.t + 400, 'after the 0.4 s dissolve into sleep');
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('where the program refuses the loop the page plays its clip and keeps probing', async () => {
  const pet = await openPet(suite, { sleepLoop: false });
  try {
    await pet.reach('sleep');
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 1);
    await pet.waitFor(() => window.__stub.logs().some((l) => l.startsWith('sleep loop: not drawn natively')));
    const a = await sleepClip(pet);
    assert.ok(await probesOverTen(pet) >= 5, 'the probe goes on');
    await pet.waitFor((t) => document.getElementById('v_sleep').currentTime !== t, a.time);
    const b = await sleepClip(pet);
    assert.deepEqual([b.paused, b.visibility], [false, ''], 'the clip plays on, shown');
    assert.deepEqual(await pet.stub(() => window.__stub.pendingOnPaused()), []);
    await pet.orderShown({ type: 'stare', barkLimit: null }, 'v_stare_in');
    assert.equal((await pet.calls('sleep_loop_take')).length + (await pet.calls('sleep_loop_hide')).length, 0);
  } finally {
    await pet.close();
  }
});

test('shape, facing and box follow cards, orders and geometry; a press takes the loop back; the TV hint stops blinking', async () => {
  const pet = await openPet(suite, { hint: true });
  try {
    await pet.reach('sleep');
    // the TV hint comes 1.2 s into sleep: the program goes on shaping the input, the hint's box
    // beside it, and nothing probes
    await pet.waitFor(() => document.getElementById('tvhint').classList.contains('on'));
    await pet.waitFor(() => window.__stub.inputBoxes.at(-1)?.boxes.length > 0);
    let r = await record(pet);
    assert.ok(shows(r.calls).every((c) => c.args.shape === true), 'shape on, card or not');
    assert.equal(last(shows(r.calls)).args.beneath, true, 'the hint over the pet: the loop beneath the page');
    assert.equal(await probesOverTen(pet), 0, 'no probe with the hint up');
    // the hint's blink ends after a few rounds: no animation on the page runs for ever
    const ends = await pet.page.evaluate(() => document.getAnimations().map((a) => a.effect.getComputedTiming().endTime));
    assert.ok(ends.length > 0 && ends.every((e) => Number.isFinite(e) && e <= 5000), `animation ends ${ends}`);

    const sent = async (n) => {
      await pet.waitFor((k) => window.__stub.of('sleep_loop_show').length >= k, n);
      return last(await pet.calls('sleep_loop_show'));
    };
    let n = (await pet.calls('sleep_loop_show')).length;
    await pet.page.click('#tvhint .got-it', { force: true });
    let s = await sent(++n);
    assert.equal(s.shape, true, 'no card: the program shapes the input');
    // (a probe under way as the show is taken may still be asked)
    await probePeriods(pet, 1);
    assert.equal(await probesOverTen(pet), 0, 'and the probe stops');

    await pet.order({ type: 'face', left: true });
    s = await sent(++n);
    assert.deepEqual([s.left, s.shape, s.box], [true, true, (await sleepClip(pet)).box]);
    const before = s.box;
    await pet.page.setViewportSize({ width: 600, height: 496 });
    s = await sent(++n);
    assert.deepEqual(s.box, (await sleepClip(pet)).box);
    assert.ok(s.box.width > before.width, `the box follows the window: ${before.width} → ${s.box.width}`);
    assert.equal(s.beneath, false, 'no card: the program draws the loop over the page');
    await pet.order({ type: 'bubble', text: 'hi', buttons: [] });
    s = await sent(++n);
    assert.deepEqual([s.shape, s.beneath], [true, true], 'a card: the loop goes beneath the page');
    // Hidden once its pop is over, the card fades out (0.18 s): the loop stays beneath until the page
    // paints nothing of it.
    await pet.waitFor(() => document.getElementById('bubble').getAnimations().length === 0);
    n = (await pet.calls('sleep_loop_show')).length;
    const hiddenAt = await pet.page.evaluate(() => performance.now());
    await pet.order({ type: 'bubble-hide' });
    await pet.waitFor((k) => window.__stub.of('sleep_loop_show').slice(k).some((c) => c.args.beneath === false), n);
    const after = shows((await record(pet)).calls).slice(n);
    const over = after.find((c) => c.args.beneath === false);
    assert.ok(after.every((c) => c.args.shape === true), JSON.stringify(after.map((c) => c.args)));
    assert.ok(over.t - hiddenAt >= 150, `over the page again ${over.t - hiddenAt} ms after the hide`);
    n = (await pet.calls('sleep_loop_show')).length;

    // petting the sleeping pet: the page takes the loop back for the hop and hands it over after
    const v = await sleepClip(pet);
    await pet.page.mouse.click(v.box.x + v.box.width * 0.52, v.box.y + v.box.height * 0.7);
    await pet.waitFor(() => window.__stub.of('sleep_loop_hide').length === 1);
    s = await sent(++n);
    r = await record(pet);
    const hide = r.calls.find((c) => c.cmd === 'sleep_loop_hide');
    // a second click (of a double click) comes while the loop comes back: the window takes the
    // pointer as the program lets go of its input shape, not only once a probe has said so
    const said = (await pet.stub(() => window.__stub.ignoreTimes)).filter((c) => c.t <= hide.t);
    assert.equal(said.at(-1)?.ignore, false, `the window told before the hide: ${JSON.stringify(said)}`);
    const hop = (await pet.stub(() => window.__stub.animationTimes)).find((a) => a.what === 'dogarea');
    assert.ok(hop && hop.t >= hide.t, 'the hop moves the page\'s picture: it begins once the program\'s is gone');
    assert.ok(last(shows(r.calls)).t >= hide.t + 300, 'handed over again once the hop is over');
    assert.equal((await pet.calls('dog_clicked')).length, 1);
    assert.deepEqual(await pet.phases(), ['intro', 'sleep']);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('while the program draws the loop only the stare stays loaded; the pointer over the pet loads the sleep clip, a wake the rest', async () => {
  const pet = await openPet(suite);
  const loaded = () => pet.page.evaluate(() => ({
    clips: [...document.querySelectorAll('#clips video')].filter((v) => v.hasAttribute('src')).map((v) => v.id),
    sounds: window.__stub.audios.filter((a) => a.hasAttribute('src')).map((a) => a.dataset.sfx).sort(),
  }));
  const asleep = { clips: ['v_stare_in'], sounds: [] };
  try {
    await pet.reach('sleep');
    await pet.waitFor(() => document.getElementById('v_sleep').style.visibility === 'hidden');
    await pet.waitFor((want) => JSON.stringify({
      clips: [...document.querySelectorAll('#clips video')].filter((v) => v.hasAttribute('src')).map((v) => v.id),
      sounds: window.__stub.audios.filter((a) => a.hasAttribute('src')).map((a) => a.dataset.sfx),
    }) === want, JSON.stringify(asleep), 5000);

    // the pointer over the sleeping pet: its clip loads ahead of a press, and goes again once the
    // pointer has been still for NEAR_MS (the page's own clock, run by the test)
    await pet.page.clock.install();
    const v = await sleepClip(pet);
    await pet.page.mouse.move(v.box.x + v.box.width * 0.5, v.box.y + v.box.height * 0.7);
    await pet.page.mouse.move(v.box.x + v.box.width * 0.52, v.box.y + v.box.height * 0.7);
    await pet.waitFor(() => document.getElementById('v_sleep').readyState >= 2);
    assert.deepEqual((await loaded()).clips, ['v_sleep', 'v_stare_in']);
    await pet.page.clock.runFor(NEAR_MS - 500);
    assert.deepEqual((await loaded()).clips, ['v_sleep', 'v_stare_in'], 'still loaded before NEAR_MS');
    await pet.page.clock.runFor(1000);
    await pet.waitFor(() => !document.getElementById('v_sleep').hasAttribute('src'));
    assert.equal((await pet.calls('sleep_loop_take')).length, 0, 'the program drew on all along');
    await pet.page.clock.resume();

    // a wake: the sleep clip loads again before the program's loop is stopped; the stare and every clip
    // and sound it may lead to load again, and the bark sounds
    await pet.orderShown({ type: 'stare', barkLimit: 1, flip: false }, 'v_stare_in');
    const [loads, calls] = await pet.stub(() => [window.__stub.sleepLoads, window.__stub.calls]);
    const take = calls.find((c) => c.cmd === 'sleep_loop_take');
    assert.ok(take, 'taken back');
    const lastGiven = loads.filter((t) => t <= take.t);
    assert.ok(lastGiven.length >= 3 && last(lastGiven) > calls.find((c) => c.cmd === 'phase_changed' && c.args.phase === 'stareIn').t,
      'the given-back clip had its first frame before the program stopped its loop');
    await pet.waitFor(() => ['v_guard_bark', 'v_stare_out', 'v_flip', 'v_intro', 'v_exit'].every((id) => document.getElementById(id).hasAttribute('src')));
    assert.deepEqual((await loaded()).sounds, ['sfx/bark.wav', 'sfx/jumping.wav', 'sfx/landing.wav']);
    await pet.ff('v_stare_in');
    await pet.waitFor(() => window.__stub.sounds.some((s) => s.file === 'sfx/bark.wav' && s.phase === 'guardBark'));

    // asleep again: the program draws the loop and everything is given back
    await pet.waitReveal('v_stare_out');
    await pet.ff('v_stare_out');
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 2);
    await pet.waitFor(() => document.getElementById('v_sleep').style.visibility === 'hidden');
    await pet.waitFor((want) => JSON.stringify({
      clips: [...document.querySelectorAll('#clips video')].filter((v) => v.hasAttribute('src')).map((v) => v.id),
      sounds: window.__stub.audios.filter((a) => a.hasAttribute('src')).map((a) => a.dataset.sfx),
    }) === want, JSON.stringify(asleep), 5000);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('a card whose fade is cut short: the loop is over the page again within a second all the same', async () => {
  // The card taken out of the page and put back mid-fade, or its transitions cancelled: no
  // transitionend comes, and none of its transitions finishes.
  for (const cut of ['removed', 'cancelled']) {
    const pet = await openPet(suite);
    try {
      await pet.reach('sleep');
      await pet.waitFor(() => document.getElementById('v_sleep').style.visibility === 'hidden');
      await pet.order({ type: 'bubble', text: 'hi', buttons: [] });
      await pet.waitFor(() => window.__stub.of('sleep_loop_show').at(-1)?.args.beneath === true
        && document.getElementById('bubble').getAnimations().length === 0);
      const n = (await pet.calls('sleep_loop_show')).length;
      const hiddenAt = await pet.page.evaluate(() => {
        const t = performance.now();
        window.__stub.emit('wb', { type: 'bubble-hide' });
        return t;
      });
      await pet.page.evaluate((how) => {
        const el = document.getElementById('bubble');
        const fades = el.getAnimations();
        // half way through its fade, on the transition's own clock
        const fade = fades.find((a) => a.transitionProperty === 'opacity');
        fade.currentTime = fade.effect.getComputedTiming().duration / 2;
        if (how === 'removed') {
          const [parent, next] = [el.parentNode, el.nextSibling];
          el.remove();
          parent.insertBefore(el, next);
        } else {
          for (const a of fades) a.cancel();
        }
      }, cut);
      const sent = async () => shows((await record(pet)).calls).slice(n);
      await pet.waitFor((k) => window.__stub.of('sleep_loop_show').slice(k).some((c) => c.args.beneath === false), n, 5000)
        .catch(async () => assert.fail(`${cut}: the loop stays beneath the page 5 s after the hide; shown since: ${JSON.stringify((await sent()).map((c) => c.args))}`));
      const over = (await sent()).find((c) => c.args.beneath === false);
      assert.ok(over.t - hiddenAt <= 1000, `${cut}: over the page again ${Math.round(over.t - hiddenAt)} ms after the hide`);
      assert.deepEqual(pet.errors, []);
    } finally {
      await pet.close();
    }
  }
});
