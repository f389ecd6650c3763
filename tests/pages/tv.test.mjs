// The TV: opening and closing, and the messages of its page, from its own origin only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openPet, readyReply, TV_ORIGIN } from './lib/harness.mjs';
import { startServer } from './lib/server.mjs';

const STRANGER = `<!doctype html><body><script>
for (const m of ['close', 'cam:stranger', 'open:abc123']) parent.postMessage({ wimbler: m }, '*');
parent.postMessage('close', '*');
document.title = 'sent';
</script></body>`;

let suite;
let stranger;
before(async () => {
  suite = await startSuite();
  stranger = await startServer({ roots: [], overrides: new Map([['post.html', Buffer.from(STRANGER)]]) });
});
after(async () => {
  await suite.close();
  await stranger.close();
});

const TV = '<!doctype html><title>cam</title><body>live</body>';
const tvOpen = (pet) => pet.page.evaluate(() => document.getElementById('tv').classList.contains('on'));

async function openTv(pet, { asleep = false, origin = TV_ORIGIN } = {}) {
  if (asleep) await pet.waitReveal('v_sleep', 1);
  else await pet.reach('sleep');
  const b = await pet.box('v_sleep');
  // the middle of the sleep box is always the pet
  await pet.page.mouse.dblclick(b.left + b.width * 0.52, b.top + b.height * 0.7);
  await pet.waitFor(() => document.getElementById('tv').classList.contains('on'));
  const frame = () => pet.page.frames().find((f) => f.url().startsWith(origin));
  await pet.waitFor((o) => document.getElementById('tvf').src.startsWith(o), origin);
  for (let i = 0; i < 100 && !frame(); i++) await new Promise((r) => setTimeout(r, 50));
  return frame();
}

test('the TV page may close, log and open videos; another origin is ignored', async () => {
  const pet = await openPet(suite, { tvPage: TV });
  try {
    const frame = await openTv(pet);
    assert.ok(frame, 'the TV page is loaded');
    assert.match(frame.url(), new RegExp(`^${TV_ORIGIN.replace(/\./g, '\\.')}/a/[0-9a-f]{32}\\?tv=1$`));
    assert.deepEqual(await pet.calls('tv_state'), [{ open: true, reason: 'double_click' }]);
    const attrs = await pet.page.evaluate(() => {
      const f = document.getElementById('tvf');
      return [f.getAttribute('allow'), f.getAttribute('referrerpolicy')];
    });
    assert.deepEqual(attrs, ['autoplay; encrypted-media; picture-in-picture', 'strict-origin-when-cross-origin']);
    const gaps = await pet.page.evaluate(() => {
      const tv = document.getElementById('tv');
      const f = document.getElementById('tvf');
      const left = tv.clientLeft + f.offsetLeft;
      return [left, tv.offsetWidth - left - f.offsetWidth, tv.clientTop + f.offsetTop];
    });
    assert.deepEqual(gaps, [8, 8, 8], 'the frame sits in the middle of its card');

    // a second loopback origin sends the same messages: nothing happens
    await pet.page.evaluate((src) => {
      const f = document.createElement('iframe');
      f.src = src;
      document.body.append(f);
    }, `${stranger.origin}/post.html`);
    await pet.waitFor(() => [...document.querySelectorAll('iframe')].length === 2);
    for (let i = 0; i < 100; i++) {
      const f = pet.page.frames().find((x) => x.url().startsWith(stranger.origin));
      if (f && (await f.title()) === 'sent') break;
      await new Promise((r) => setTimeout(r, 50));
    }
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await tvOpen(pet), true);
    assert.deepEqual(await pet.calls('tv_open_browser'), []);
    assert.deepEqual((await pet.logs()).filter((l) => l.startsWith('tv: ')), []);

    // the TV's own page: a camera line cleaned and cut, the next one within the second dropped
    const long = `cam:shelter\u0000 7\n${'z'.repeat(400)}`;
    await frame.evaluate((m) => {
      parent.postMessage({ wimbler: m }, '*');
      parent.postMessage({ wimbler: 'cam:again' }, '*');
      parent.postMessage({ wimbler: 42 }, '*');
      parent.postMessage({ other: 'close' }, '*');
      parent.postMessage({ wimbler: 'open:abc_DEF-123' }, '*');
    }, long);
    await pet.waitFor(() => window.__stub.of('tv_open_browser').length === 1);
    const tvLogs = (await pet.logs()).filter((l) => l.startsWith('tv: '));
    assert.deepEqual(tvLogs, [`tv: ${`cam:shelter 7${'z'.repeat(400)}`.slice(0, 200)}`]);
    assert.deepEqual(await pet.calls('tv_open_browser'), [{ id: 'abc_DEF-123' }]);
    assert.equal(await tvOpen(pet), true);
    await new Promise((r) => setTimeout(r, 1050));
    await frame.evaluate(() => parent.postMessage({ wimbler: 'cam:next second' }, '*'));
    await pet.waitFor(() => window.__stub.logs().includes('tv: cam:next second'));

    await frame.evaluate(() => parent.postMessage({ wimbler: 'close' }, '*'));
    await pet.waitFor(() => !document.getElementById('tv').classList.contains('on'));
    assert.deepEqual((await pet.calls('tv_state')).slice(1), [{ open: false, reason: 'page_x' }]);
    assert.equal(await pet.page.evaluate(() => document.getElementById('tvf').getAttribute('src')), 'about:blank');
  } finally {
    await pet.close();
  }
});

test('a build without a camera service: the frame shows our own notice, shut off from the page, and nothing goes out', async () => {
  const pet = await openPet(suite);
  const outside = [];
  pet.page.context().on('request', (r) => {
    // the page's own server, and the clips it holds as blobs
    if (!/^(blob:)?http:\/\/127\.0\.0\.1:\d+\//.test(r.url()) || !r.url().includes(suite.server.origin)) outside.push(r.url());
  });
  try {
    const frame = await openTv(pet, { origin: `${suite.server.origin}/no-camera.html` });
    assert.ok(frame, 'our own page is in the frame');
    await frame.waitForLoadState('load');
    assert.equal(await pet.page.evaluate(() => document.getElementById('tvf').getAttribute('src')), 'no-camera.html');
    assert.equal((await frame.locator('body').innerText()).trim(), 'This build has no live-camera service.');
    assert.deepEqual(await pet.calls('tv_state'), [{ open: true, reason: 'double_click' }]);
    // Sandboxed: the notice is of no origin of ours, so neither side reaches the other.
    assert.equal(await pet.page.evaluate(() => document.getElementById('tvf').getAttribute('sandbox')), '');
    assert.equal(await pet.page.evaluate(() => {
      try {
        return typeof document.getElementById('tvf').contentWindow.document.body;
      } catch {
        return 'blocked';
      }
    }), 'blocked');
    // Its look: the card's dark tone and light text.
    assert.deepEqual(await frame.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]),
      ['rgb(28, 24, 20)', 'rgb(245, 236, 220)']);
    await pet.page.evaluate(() => window.postMessage({ wimbler: 'close' }, '*'));
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(await tvOpen(pet), true, 'with no service no message closes the TV');
    assert.deepEqual(outside, []);
  } finally {
    await pet.close();
  }
});

test('the TV closes when the pet leaves and for a reminder; it stays above the pet as it stands', async () => {
  const geometry = { width: 1000, dog_height: 558, headroom: 210, sky: 0, factor: 1 };
  const pet = await openPet(suite, { tvPage: TV, reply: readyReply({ geometry }) });
  try {
    await openTv(pet);
    await new Promise((r) => setTimeout(r, 600));
    const lying = await pet.box('tv');
    assert.ok(Math.abs(lying.bottom - (210 + 0.54 * 558)) < 1, `above the lying pet: ${lying.bottom}`);
    await pet.order({ type: 'stare', barkLimit: null });
    await new Promise((r) => setTimeout(r, 700));
    const standing = await pet.box('tv');
    assert.ok(standing.bottom < lying.bottom - 20, `the TV rises with the standing pet: ${lying.bottom} → ${standing.bottom}`);
    await pet.order({ type: 'tv-hide' });
    assert.deepEqual((await pet.calls('tv_state')).slice(1), [{ open: false, reason: 'reminder' }]);
    await pet.order({ type: 'tv-hide' });
    assert.equal((await pet.calls('tv_state')).length, 2, 'closing a closed TV says nothing');
    await pet.order({ type: 'fade' });
    await pet.order({ type: 'start' });
    await pet.ff('v_intro');
    const frame = await openTv(pet, { asleep: true });
    assert.ok(frame);
    await pet.order({ type: 'walkOut' });
    assert.deepEqual((await pet.calls('tv_state')).slice(-1), [{ open: false, reason: 'dog_left' }]);
  } finally {
    await pet.close();
  }
});
