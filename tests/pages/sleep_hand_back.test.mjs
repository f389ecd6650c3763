// The sleeping pet goes back to the program whenever nothing holds the page's picture of it: a
// take-back that meets the loop's end, a hand-over the program refused, a press whose release never
// came. Each is watched on the page's own clock and events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet } from './lib/harness.mjs';
import { FRAMES } from './lib/fixtures.mjs';
import { STUCK_MS } from '../../ui/dog/sleep_watch.js';

let suite;
before(async () => { suite = await startSuite({ standIns: true }); });
after(async () => { await suite.close(); });

const count = (pet, cmd) => pet.stub((c) => window.__stub.of(c).length, cmd);
const body = async (pet) => {
  const b = await pet.box('v_sleep');
  return [b.left + b.width * 0.52, b.top + b.height * 0.7];
};

async function asleepUnderTheLoop(pet) {
  await pet.reach('sleep');
  await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 1);
  await pet.waitFor(() => document.getElementById('v_sleep').style.visibility === 'hidden');
}

test('a take-back that meets the end of the loop: the clip goes round, and the program draws the pet again as the hop ends', async () => {
  const pet = await openPet(suite);
  try {
    await asleepUnderTheLoop(pet);
    // The program stopped a few frames before the loop's end, and lets go of its picture only once the
    // page's clip, playing on from the frame after it, has reached its end.
    const stop = FRAMES.golden.sleep - 6;
    await pet.stub((last) => {
      const st = window.__stub;
      st.replies.sleep_loop_take = () => ({ frame: last });
      st.replies.sleep_loop_hide = () => new Promise((resolve) => {
        const v = document.getElementById('v_sleep');
        v.addEventListener('ended', () => setTimeout(() => {
          st.loop = null;
          resolve(null);
        }, 0), { once: true });
      });
    }, stop);
    await pet.page.mouse.click(...await body(pet));
    await pet.waitFor((f) => window.__stub.logs().some((l) => l.startsWith(`sleep loop: taken back at f${f} `)), stop + 1);
    try {
      await pet.waitFor(() => window.__stub.of('sleep_loop_show').length === 2, null, 5000);
    } catch {
      const v = await pet.page.evaluate(() => { const el = document.getElementById('v_sleep'); return { paused: el.paused, ended: el.ended, t: el.currentTime }; });
      assert.fail(`the page keeps drawing the sleeping pet after the hop (its clip ${JSON.stringify(v)})`);
    }
    const [hop, show] = await pet.stub(() => [
      window.__stub.animationTimes.find((a) => a.what === 'dogarea').t,
      window.__stub.of('sleep_loop_show')[1].t,
    ]);
    assert.ok(show - hop <= 420 + 1000, `handed over ${Math.round(show - hop)} ms after the hop began`);
    assert.equal((await pet.calls('dog_clicked')).length, 1);
    assert.deepEqual(pet.errors, []);
  } finally {
    await pet.close();
  }
});

test('a page that has drawn the sleeping pet itself for 10 s names what held it and hands the pet back', async () => {
  const cases = [
    {
      what: 'a press whose release never came',
      held: 'press',
      act: async (pet) => {
        await pet.page.mouse.move(...await body(pet));
        await pet.page.mouse.down();
      },
      after: (pet) => pet.page.mouse.up(),
    },
    {
      what: 'a hand-over the program refused',
      held: 'refused',
      act: async (pet) => {
        await pet.stub(() => {
          const st = window.__stub;
          const show = st.replies.sleep_loop_show;
          st.replies.sleep_loop_show = (args) => {
            st.replies.sleep_loop_show = show;
            return { reject: 'sleep loop: the window is not shown' };
          };
        });
        await pet.page.mouse.click(...await body(pet));
      },
      after: async () => {},
    },
  ];
  for (const c of cases) {
    const pet = await openPet(suite);
    try {
      await asleepUnderTheLoop(pet);
      const clock = pet.page.clock;
      await clock.install();
      // the page's clock stands still from here; it moves only as the test says
      await clock.pauseAt(await pet.page.evaluate(() => Date.now() + 20));
      const shows = await count(pet, 'sleep_loop_show');
      await c.act(pet);
      // the page has its picture back (a hand-over refused is the next show asked for)
      await pet.waitFor(() => window.__stub.of('sleep_loop_hide').length === 1);
      const refusals = c.held === 'refused' ? 1 : 0;
      if (refusals) await pet.waitFor((n) => window.__stub.of('sleep_loop_show').length > n, shows);
      await clock.runFor(STUCK_MS - 600);
      assert.equal(await count(pet, 'sleep_loop_show'), shows + refusals, `${c.what}: held before ${STUCK_MS / 1000} s`);
      await clock.runFor(1200);
      try {
        await pet.waitFor((n) => window.__stub.of('sleep_loop_show').length > n, shows + refusals, 5000);
      } catch {
        assert.fail(`${c.what}: the page still draws the sleeping pet after ${STUCK_MS / 1000} s`);
      }
      const said = (await pet.logs()).filter((l) => l.startsWith('sleep loop: the page drew the sleeping pet'));
      assert.equal(said.length, 1, `${c.what}: ${JSON.stringify(said)}`);
      assert.match(said[0], new RegExp(`held by ${c.held}`), c.what);
      await c.after(pet);
      // (the press was forgotten: its release is no click)
      assert.equal((await pet.calls('dog_clicked')).length, c.held === 'press' ? 0 : 1, c.what);
      assert.deepEqual(pet.errors, []);
    } finally {
      await pet.close();
    }
  }
});
