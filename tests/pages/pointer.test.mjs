// Click-through against a scripted cursor, petting, the drag threshold and the double click.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet } from './lib/harness.mjs';
import { BODY, FRAMES, maskOf } from './lib/fixtures.mjs';
import { DRAG_END_MS, DRAG_START_MS } from '../../ui/dog/pointer.js';

// Masks with a known body, whatever the real ones look like.
const inBody = (b) => (x, y) => x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
const overrides = new Map([
  ['masks/alpha_golden_sleep.bin', maskOf(FRAMES.golden.sleep, inBody(BODY.lying))],
  ['masks/alpha_golden_intro.bin', maskOf(FRAMES.golden.intro, inBody(BODY.lying))],
  ['masks/alpha_golden_guard_bark.bin', maskOf(FRAMES.golden.guard_bark, inBody(BODY.standing))],
  ['masks/alpha_golden_stare_in.bin', maskOf(FRAMES.golden.stare_in, inBody(BODY.standing))],
]);
const TV = '<!doctype html><body>cam</body>';

let suite;
before(async () => { suite = await startSuite({ overrides }); });
after(async () => { await suite.close(); });

const cell = (x, y) => [(x + 0.5) / 96, (y + 0.5) / 54];
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function cursor(pet, point) {
  await pet.page.evaluate((p) => { window.__stub.cursor = p; }, point);
}
/**
 * Moves the scripted cursor; waits for the window to be told `want` (true: ignore the pointer), or
 * with `want` null lets five probes pass and checks that nothing was told.
 */
async function expectIgnore(pet, point, want) {
  const before = await pet.stub(() => window.__stub.ignore.length);
  await cursor(pet, point);
  if (want === null) await pause(170);
  else await pet.waitFor((n) => window.__stub.ignore.length > n, before);
  await pause(70);
  const list = await pet.stub(() => window.__stub.ignore);
  return { list, before, want };
}

test('the probe lets the pointer through except over the body, the sleep box and shown cards', async () => {
  // the page's own probe while asleep: the program does not shape the input here
  const pet = await openPet(suite, { tvPage: TV, sleepLoop: false });
  try {
    await pet.reach('sleep');
    const body = await pet.at('v_sleep', ...cell(50, 40));
    const sleepBoxOnly = await pet.at('v_sleep', 0.25, 0.6);
    const clear = await pet.at('v_sleep', 0.1, 0.3);
    const steps = [
      ['transparent part of the clip', clear, null],
      ['on the body', body, false],
      ['in the sleep box, mask empty', sleepBoxOnly, null],
      ['off the body', clear, true],
      ['no cursor', null, null],
      ['above the pet', [256, 40], null],
    ];
    let calls = 0;
    for (const [what, point, change] of steps) {
      const { list } = await expectIgnore(pet, point, change);
      if (change !== null) calls += 1;
      assert.equal(list.length, calls, `${what}: ${JSON.stringify(list)}`);
      if (change !== null) assert.equal(list[list.length - 1], change, what);
    }
    // a shown card takes the pointer anywhere on it, edges included
    await pet.order({ type: 'bubble', text: 'hello', buttons: [{ id: 'ok', title: 'OK' }] });
    await pause(300);
    const b = await pet.box('bubble');
    let r = await expectIgnore(pet, [b.left, b.top], false);
    assert.deepEqual(r.list, [false, true, false]);
    r = await expectIgnore(pet, [600, 300], true);
    assert.deepEqual(r.list, [false, true, false, true], 'outside the window');
    // standing: the sleep box no longer counts, the mask does
    await pet.order({ type: 'bubble-hide' });
    await pet.order({ type: 'stare', barkLimit: null });
    await pet.waitReveal('v_stare_in');
    await pet.ff('v_stare_in');
    await pet.waitReveal('v_guard_bark');
    r = await expectIgnore(pet, await pet.at('v_guard_bark', 0.25, 0.9), null);
    assert.equal(r.list.length, 4);
    r = await expectIgnore(pet, await pet.at('v_guard_bark', ...cell(45, 20)), false);
    assert.deepEqual(r.list.slice(4), [false]);
  } finally {
    await pet.close();
  }
});

test('petting, the 4 px drag threshold, the end of a drag and the double click', async () => {
  const pet = await openPet(suite, { tvPage: TV });
  try {
    await pet.reach('sleep');
    const [x, y] = await pet.at('v_sleep', ...cell(50, 40));
    const m = pet.page.mouse;
    // a press that moves 4 px pets the pet and hops
    await m.move(x, y);
    await m.down();
    await m.move(x + 4, y);
    await m.up();
    assert.equal((await pet.calls('dog_clicked')).length, 1);
    assert.equal(await pet.stub(() => window.__stub.drags), 0);
    // (once the page's picture of the sleeping pet is back from the program)
    await pet.waitFor(() => window.__stub.animations.includes('dogarea'));
    assert.deepEqual(await pet.stub(() => window.__stub.animations.filter((a) => a === 'dogarea')), ['dogarea'], 'the hop');
    // 5 px is a drag: the window is dragged, no petting
    await m.move(x, y);
    await m.down();
    await m.move(x + 3, y + 4);
    await m.move(x + 30, y + 4);
    await m.up();
    assert.equal(await pet.stub(() => window.__stub.drags), 1);
    assert.equal((await pet.calls('dog_clicked')).length, 1);
    // moves of the window end the drag 350 ms after the last one (timed on the page's own clock)
    const [during, last] = await pet.stub(async () => {
      const st = window.__stub;
      let at = 0;
      for (let i = 0; i < 3; i++) {
        st.moved();
        at = performance.now();
        await new Promise((r) => setTimeout(r, 100));
      }
      return [st.of('drag_ended').length, at];
    });
    assert.equal(during, 0);
    await pet.waitFor(() => window.__stub.of('drag_ended').length === 1);
    const ended = await pet.stub(() => window.__stub.of('drag_ended')[0].t);
    assert.ok(ended - last >= 349, `drag_ended ${ended - last} ms after the last move`);
    await pause(400);
    assert.equal((await pet.calls('drag_ended')).length, 1);
    // presses beside the pet do nothing
    await m.click(5, 5);
    assert.equal((await pet.calls('dog_clicked')).length, 1);
    // a double click pets once and opens the TV; another one closes it
    await m.dblclick(x, y);
    assert.equal((await pet.calls('dog_clicked')).length, 2);
    assert.deepEqual(await pet.calls('tv_state'), [{ open: true, reason: 'double_click' }]);
    assert.deepEqual(await pet.calls('tv_hint_done'), [{ reason: 'tv_opened' }]);
    await pause(600);
    // a press on a shown card is the card's own
    const tv = await pet.box('tv');
    await m.click(tv.left + tv.width / 2, tv.bottom - 2);
    assert.equal((await pet.calls('dog_clicked')).length, 2);
    await m.dblclick(x, y);
    assert.deepEqual(await pet.calls('tv_state'), [{ open: true, reason: 'double_click' }, { open: false, reason: 'double_click' }]);
    assert.equal(await pet.page.evaluate(() => document.getElementById('tvf').getAttribute('src')), 'about:blank');
  } finally {
    await pet.close();
  }
});

test('a drag ends the press: the sleeping pet goes back to the program once the window stops moving, or when the drag never moves it', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 1);
    const m = pet.page.mouse;
    const clock = pet.page.clock;
    await clock.install();
    const count = (cmd) => pet.stub((c) => window.__stub.of(c).length, cmd);
    // The window manager takes the button's release of a drag: the page never sees it.
    const cases = [
      // what, moved notifications (100 ms apart), whether the drag is refused, when the press is over
      // (after the last notification, or after the drag began)
      ['the window moved', 3, false, DRAG_END_MS],
      ['no moved notification', 0, false, DRAG_START_MS],
      ['the drag refused', 0, true, 0],
    ];
    for (const [what, moves, refused, ends] of cases) {
      const shows = await count('sleep_loop_show');
      const hides = await count('sleep_loop_hide');
      const ended = await count('drag_ended');
      await pet.stub((no) => {
        const st = window.__stub;
        window.native.window.startDragging = () => {
          st.drags += 1;
          return no ? Promise.reject('the window is not shown') : Promise.resolve();
        };
      }, refused);
      // the page's clock stands still from here; it moves only as the test says
      await clock.pauseAt(await pet.page.evaluate(() => Date.now() + 20));
      const [x, y] = await pet.at('v_sleep', ...cell(50, 40));
      const drags = await pet.stub(() => window.__stub.drags);
      await m.move(x, y);
      await m.down();
      await m.move(x + 3, y + 4);
      assert.equal(await pet.stub(() => window.__stub.drags), drags + 1, `${what}: a 5 px move drags the window`);
      // the press took the pet's picture back from the program, as every press does
      await pet.waitFor((n) => window.__stub.of('sleep_loop_hide').length > n, hides);
      for (let i = 0; i < moves; i++) {
        if (i > 0) await clock.runFor(100);
        await pet.stub(() => window.__stub.moved());
      }
      if (ends > 0) {
        await clock.runFor(ends - 1);
        assert.equal(await count('sleep_loop_show'), shows, `${what}: the drag goes on ${ends - 1} ms on`);
        await clock.runFor(1);
      }
      try {
        await pet.waitFor((n) => window.__stub.of('sleep_loop_show').length > n, shows, 5000);
      } catch {
        assert.fail(`${what}: the press is not over ${ends ? `${ends} ms on` : 'at once'}: the page keeps drawing the sleeping pet`);
      }
      assert.equal(await count('drag_ended'), ended + (moves > 0 ? 1 : 0), `${what}: drag_ended once the window has moved`);
      // a release that comes after all is no click
      await m.up();
      assert.equal(await count('dog_clicked'), 0, what);
      await clock.resume();
    }
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('with reduced motion petting does not hop', async () => {
  const pet = await openPet(suite, { reducedMotion: 'reduce' });
  try {
    await pet.reach('sleep');
    const [x, y] = await pet.at('v_sleep', ...cell(50, 40));
    await pet.page.mouse.click(x, y);
    assert.equal((await pet.calls('dog_clicked')).length, 1);
    assert.deepEqual(await pet.stub(() => window.__stub.animations.filter((a) => a === 'dogarea')), []);
  } finally {
    await pet.close();
  }
});
