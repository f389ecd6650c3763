// The phase machine, order by order from every phase, on the small stand-in clips so that many
// pages can run at once.
import { test, before, after } from 'node:test';
import os from 'node:os';
import assert from 'node:assert/strict';
import { startSuite, openPet, readyReply } from './lib/harness.mjs';

let suite;
before(async () => { suite = await startSuite({ standIns: true }); });
after(async () => { await suite.close(); });

const ORDERS = {
  start: { type: 'start' },
  walkOut: { type: 'walkOut' },
  dismiss: { type: 'dismiss' },
  fade: { type: 'fade' },
  stare: { type: 'stare', barkLimit: null },
  stopStare: { type: 'stopStare' },
  run: { type: 'run', left: false },
  pounce: { type: 'pounce' },
  endChase: { type: 'end-chase' },
};
const PHASES = ['off', 'intro', 'sleep', 'stareIn', 'guardBark', 'flip', 'stareOut', 'exit', 'runIn', 'run', 'pounce'];
const CLIP = {
  intro: 'v_intro', sleep: 'v_sleep', exit: 'v_exit', stareIn: 'v_stare_in', stareOut: 'v_stare_out',
  guardBark: 'v_guard_bark', flip: 'v_flip', runIn: 'v_run_in', run: 'v_run', pounce: 'v_pounce',
};

/** The phase an order enters at once from a phase, or null when it is ignored there. */
function expected(phase, order) {
  switch (order) {
    case 'start': return 'intro';
    case 'walkOut': return 'exit';
    case 'dismiss': return phase === 'off' ? null : phase === 'sleep' ? 'exit' : 'off'; // the intro is 0 s in: fade
    case 'fade': return phase === 'off' ? null : 'off';
    case 'stare': return phase === 'sleep' ? 'stareIn' : null;
    case 'stopStare': return phase === 'guardBark' ? 'flip' : null;
    case 'run': return phase === 'guardBark' || phase === 'pounce' ? 'runIn' : null;
    case 'pounce': return phase === 'run' || phase === 'runIn' ? 'pounce' : null;
    case 'endChase': return ['run', 'runIn', 'pounce'].includes(phase) ? 'stareOut' : null;
    default: throw new Error(order);
  }
}

/** Runs the jobs on `n` pages at once; each job gets a page loaded afresh for it. */
async function onPages(jobs, n, opts) {
  const results = [];
  const queue = jobs.map((job, i) => [job, i]);
  const workers = Array.from({ length: n }, async () => {
    const pet = await openPet(suite, opts);
    try {
      for (let item = queue.shift(); item; item = queue.shift()) {
        const t0 = Date.now();
        await pet.reload();
        const t1 = Date.now();
        results[item[1]] = await item[0](pet).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
        if (process.env.PAGE_TIMING) console.log('job', item[1], 'reload', t1 - t0, 'run', Date.now() - t1);
      }
    } finally {
      await pet.close();
    }
  });
  await Promise.all(workers);
  return results;
}

async function fresh(phase) {
  const pet = await openPet(suite, { reply: readyReply({ wanted: phase !== 'off' }) });
  await pet.reach(phase);
  return pet;
}

test('every order from every phase enters the phase it should, or is ignored', async () => {
  const jobs = { off: [], on: [] };
  for (const phase of PHASES) {
    const names = Object.keys(ORDERS);
    const ignored = names.filter((o) => expected(phase, o) === null);
    const changing = names.filter((o) => expected(phase, o) !== null);
    for (const order of changing) {
      jobs[phase === 'off' ? 'off' : 'on'].push(async (pet) => {
        await pet.waitFor(() => window.__stub.logs().includes('dog.html ready'));
        await pet.reach(phase);
        {
          const problems = [];
          for (const o of ignored) {
            const got = await pet.order(ORDERS[o]);
            if (got.length) problems.push(`${phase} + ${o}: reported ${got}`);
          }
          const got = await pet.page.evaluate(([o, early]) => {
            // leaving an intro that has barely begun fades the pet out
            if (early) document.getElementById('v_intro').currentTime = 0.3;
            return window.__stub.emit('wb', o);
          }, [ORDERS[order], phase === 'intro' && order === 'dismiss']);
          const want = expected(phase, order);
          if (got.join() !== want) problems.push(`${phase} + ${order}: reported [${got}], want ${want}`);
          if (want === 'off') {
            // the pet fades out: nothing on screen afterwards, the area visible again for the next entry
            await pet.waitFor(() => [...document.querySelectorAll('#clips video')].every((v) => v.style.opacity === '0')
              && document.getElementById('dogarea').style.opacity === '');
          } else if (want) {
            await pet.waitReveal(CLIP[want], 0);
          }
          if (pet.errors.length) problems.push(`${phase} + ${order}: ${pet.errors}`);
          return problems;
        }
      });
    }
  }
  const results = [
    ...(await onPages(jobs.off, 2, { reply: readyReply({ wanted: false }) })),
    ...(await onPages(jobs.on, Math.max(2, Math.min(6, os.availableParallelism() - 1)), {})),
  ];
  const problems = results.flatMap((r) => (r.ok ? r.v : [String(r.e && r.e.stack ? r.e.stack : r.e)]));
  assert.deepEqual(problems, []);
});

test('leaving during the intro follows its stage: fade, exit at the matching point, exit from 0', async () => {
  const cases = [
    [0.5, ['intro', 'off'], null],
    [7.0, ['intro', 'exit'], 2.2],
    [9.0, ['intro', 'exit'], 0],
  ];
  await Promise.all(cases.map(async ([t, phases, exitAt]) => {
    const pet = await openPet(suite);
    try {
      await pet.waitReveal('v_intro');
      await pet.page.evaluate((s) => {
        document.getElementById('v_intro').currentTime = s;
        window.__stub.emit('wb', { type: 'dismiss' });
      }, t);
      assert.deepEqual(await pet.phases(), phases, `dismiss at ${t} s`);
      if (exitAt === null) return;
      await pet.waitReveal('v_exit');
      const reveal = await pet.stub(() => window.__stub.styles.find((s) => s.id === 'v_exit' && s.shown));
      assert.match(reveal.transition, /opacity 0\.28s linear/, 'the exit dissolves in');
      assert.ok(reveal.time >= exitAt && reveal.time < exitAt + 0.5, `exit starts at ${reveal.time}, want ${exitAt}`);
    } finally {
      await pet.close();
    }
  }));
});

test('start-up: the pet picker, a pet not wanted, a phase not off, a failed ready', async () => {
  const cases = [
    ['pick', { reply: readyReply({ pick_pet: true }) }],
    ['not wanted', { reply: readyReply({ wanted: false }) }],
    ['already on', { reply: readyReply({ phase: 'sleep' }) }],
    ['failed', { failDogReady: true }],
  ];
  await Promise.all(cases.map(async ([name, opts]) => {
    const pet = await openPet(suite, opts);
    try {
      await pet.waitFor(() => window.__stub.logs().includes('dog.html ready'));
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(await pet.phases(), [], `${name}: nothing starts by itself`);
      const bubble = await pet.page.evaluate(() => ({
        on: document.getElementById('bubble').classList.contains('on'),
        text: document.querySelector('#bubble .text').textContent,
        pills: [...document.querySelectorAll('#bubble .pill')].map((p) => p.textContent),
        area: document.getElementById('dogarea').style.height,
      }));
      assert.equal(bubble.area, '286px', `${name}: default or given geometry`);
      if (name === 'pick') {
        assert.equal(bubble.on, true);
        assert.equal(bubble.text, 'Who’s moving onto your desk? You can switch any time from the tray menu.');
        assert.deepEqual(bubble.pills, ['Puppy 🐶', 'Cat 🐱', 'Pelican 🐦']);
        await pet.page.evaluate(() => document.querySelectorAll('#bubble .pill')[1].click());
        assert.deepEqual(await pet.calls('bubble_action'), [{ id: 'pet_cat' }]);
      } else {
        assert.equal(bubble.on, false);
      }
      if (name === 'failed') {
        // orders still work after a failed start-up
        assert.deepEqual(await pet.order({ type: 'start' }), ['intro']);
        await pet.waitReveal('v_intro');
      }
    } finally {
      await pet.close();
    }
  }));
});

test('asked for a pet, the page shows the question before it fetches any clip, and fetches them after', async () => {
  const pet = await openPet(suite, { reply: readyReply({ pick_pet: true }) });
  try {
    // every fetch, with whether the question was on at the time and its show over (every
    // transition of the card ended) with frames drawn since
    await pet.page.addInitScript(() => {
      const original = window.fetch;
      window.__fetched = [];
      let settledFrames = 0;
      const count = () => {
        const bubble = document.getElementById('bubble');
        if (bubble && bubble.classList.contains('on') && bubble.getAnimations().length === 0) settledFrames += 1;
        requestAnimationFrame(count);
      };
      requestAnimationFrame(count);
      window.fetch = function recorded(input, ...rest) {
        const bubble = document.getElementById('bubble');
        window.__fetched.push({ url: String(input), asked: !!bubble && bubble.classList.contains('on'), settledFrames });
        return original.call(this, input, ...rest);
      };
    });
    await pet.reload();
    await pet.waitFor((n) => window.__fetched.filter((f) => f.url.includes('clips/')).length >= n, 10);
    const fetched = await pet.stub(() => window.__fetched.filter((f) => f.url.includes('clips/')));
    assert.deepEqual(fetched.filter((f) => !f.asked).map((f) => f.url), [], 'no clip before the question');
    assert.ok(fetched[0].settledFrames >= 1, `the first clip fetched ${fetched[0].settledFrames} frames after the card's show was over`);
  } finally {
    await pet.close();
  }
});

test('a repeated start plays the intro again from its first frame', async () => {
  const pet = await fresh('sleep');
  try {
    await pet.orderShown({ type: 'start' }, 'v_intro');
    const reveals = await pet.stub(() => window.__stub.styles.filter((s) => s.id === 'v_intro' && s.shown));
    assert.equal(reveals.length, 2);
    assert.ok(reveals[1].time < 0.5, `intro from the start, at ${reveals[1].time}`);
    assert.deepEqual(await pet.phases(), ['intro', 'sleep', 'intro']);
  } finally {
    await pet.close();
  }
});
