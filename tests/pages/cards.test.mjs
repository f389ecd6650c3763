// The overlay cards: notice, countdown with its marks, reminder, bubble, TV hint, placement.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { startSuite, openPet } from './lib/harness.mjs';
import { BODY, FRAMES, maskOf } from './lib/fixtures.mjs';

function png() {
  // a 1 × 1 amber PNG
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b) => {
    let c = 0xffffffff;
    for (const x of b) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.from([0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0]);
  const raw = Buffer.from([0, 0xe8, 0xa3, 0x4a]);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const inBody = (b) => (x, y) => x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
const overrides = new Map([
  ['icons/site.png', png()],
  ['masks/alpha_golden_guard_bark.bin', maskOf(FRAMES.golden.guard_bark, inBody(BODY.standing))],
  ['masks/alpha_golden_stare_in.bin', maskOf(FRAMES.golden.stare_in, inBody(BODY.standing))],
]);

let suite;
before(async () => { suite = await startSuite({ overrides }); });
after(async () => { await suite.close(); });
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const countdown = (pet) => pet.page.evaluate(() => {
  const c = document.getElementById('countdown');
  const badge = c.querySelector('.badge');
  return {
    on: c.classList.contains('on'),
    notice: c.classList.contains('notice'),
    done: c.classList.contains('done'),
    title: c.title,
    badge: badge.textContent,
    badgeShown: getComputedStyle(badge).display !== 'none',
    pulses: window.__stub.animations.filter((a) => a === 'badge').length,
    bang: getComputedStyle(c.querySelector('.bang')).display !== 'none',
    ring: [...c.querySelector('.ring').childNodes].map((n) => (n.nodeName === 'IMG' ? `img:${n.alt}` : n.textContent)),
    row: [...c.querySelector('.row').childNodes].map((n) => (n.nodeName === 'IMG' ? `img:${n.alt}` : n.textContent)),
    rowShown: !c.querySelector('.row').hidden,
  };
});

test('the countdown card: notice, counting with marks, the pulse, done and hidden', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    const site = `${suite.server.origin}/icons/site.png`;
    await pet.order({ type: 'notice' });
    let c = await countdown(pet);
    assert.ok(c.on && c.notice && c.bang && !c.badgeShown);
    const marks = [
      { rule: 'video.example', emoji: '📺', favicon: site },
      { rule: 'news.example', emoji: '📰', favicon: null },
      { rule: 'chat.example', emoji: '', favicon: `${suite.server.origin}/icons/missing.png` },
      { rule: 'fourth.example', emoji: '4️⃣', favicon: null },
    ];
    await pet.order({ type: 'countdown', total: 5, caption: 'Closing A · B · C +1', hint: 'open for 5 min · click to close now', marks });
    await pet.waitFor(() => window.__stub.logs().some((l) => l.startsWith('favicon: miss')));
    c = await countdown(pet);
    assert.deepEqual(
      { on: c.on, notice: c.notice, done: c.done, title: c.title, badge: c.badge, ring: c.ring, row: c.row, rowShown: c.rowShown },
      { on: true, notice: false, done: false, title: 'Closing A · B · C +1', badge: '5', ring: ['img:video.example'], row: ['📰', '🌐'], rowShown: true },
    );
    assert.ok((await pet.logs()).includes('favicon: miss chat.example'));
    for (const [n, badge, pulse] of [[4, '4', 0], [3, '3', 1], [2, '2', 1], [1, '1', 1], [0, '', 0]]) {
      const pulses = c.pulses;
      await pet.order({ type: 'countdown-update', remaining: n });
      c = await countdown(pet);
      assert.equal(c.badge, badge, `badge at ${n}`);
      assert.equal(c.badgeShown, badge !== '', `badge shown at ${n}`);
      assert.equal(c.pulses - pulses, pulse, `pulse at ${n}`);
    }
    await pet.page.click('#countdown', { force: true });
    assert.equal((await pet.calls('countdown_tap')).length, 1);
    await pet.order({ type: 'countdown-finish', message: 'Closed 2 tabs 🐾', hint: 'x' });
    c = await countdown(pet);
    assert.deepEqual([c.done, c.badgeShown, c.ring, c.row, c.rowShown, c.title], [true, false, ['🐾'], [], false, 'Closed 2 tabs 🐾']);
    await pet.order({ type: 'countdown-hide' });
    c = await countdown(pet);
    assert.deepEqual([c.on, c.done, c.notice, c.ring], [false, false, false, []]);
    // a test run has no marks: the paw stands in the ring, the row stays hidden
    await pet.order({ type: 'countdown', total: 5, caption: 'Test — nothing closes', hint: 'click to end now', marks: [] });
    c = await countdown(pet);
    assert.deepEqual([c.ring, c.rowShown], [['🐾'], false]);
    // a countdown of 0 s starts with no number in its badge
    await pet.order({ type: 'countdown', total: 0, caption: 'c', hint: 'h', marks: [] });
    c = await countdown(pet);
    assert.deepEqual([c.on, c.badge, c.badgeShown], [true, '', false]);
  } finally {
    await pet.close();
  }
});

test('the countdown stands right above the head and follows it', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('guardBark');
    await pet.order({ type: 'countdown', total: 9, caption: 'c', hint: 'h', marks: [] });
    // The card pops up and glides to the head one step per new frame of the clip, and a loaded machine
    // presents frames late: the test waits until the card has stopped where it is checked.
    const placed = () => pet.page.evaluate(({ x0, x1, y0 }) => {
      const clip = document.getElementById('v_guard_bark').getBoundingClientRect();
      const el = document.getElementById('countdown');
      const c = el.getBoundingClientRect();
      return {
        centre: c.left + 52, headX: clip.left + clip.width * (((x0 + x1) / 2 + 0.5) / 96),
        bottom: c.top + 100, headY: clip.top + clip.height * (y0 / 54),
        popping: el.getAnimations().length > 0,
      };
    }, BODY.standing);
    const there = (p) => !p.popping && Math.abs(p.centre - p.headX) < 1.5 && Math.abs(p.bottom - (p.headY - 2)) < 1.5;
    let p = await placed();
    for (const end = Date.now() + 30000; !there(p) && Date.now() < end; p = await placed()) await pause(20);
    assert.ok(!p.popping, 'the card has popped up');
    assert.ok(Math.abs(p.centre - p.headX) < 1.5, `centred over the head: ${p.centre} vs ${p.headX}`);
    assert.ok(Math.abs(p.bottom - (p.headY - 2)) < 1.5, `2 px above the head: ${p.bottom} vs ${p.headY - 2}`);
  } finally {
    await pet.close();
  }
});

test('reminder cards: a plain one with Done, a health nudge as its icon; the notice goes away', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await pet.order({ type: 'notice' });
    await pet.order({ type: 'reminder', message: 'Call <b>Mia</b>', time: '9:05 PM', health: false, icon: null });
    const plain = await pet.page.evaluate(() => {
      const r = document.getElementById('reminder');
      return { on: r.classList.contains('on'), icon: r.classList.contains('icon-mode'), msg: r.querySelector('.msg').textContent,
        bold: r.querySelectorAll('b').length, time: r.querySelector('.time').textContent, title: r.title,
        notice: document.getElementById('countdown').classList.contains('on') };
    });
    assert.deepEqual(plain, { on: true, icon: false, msg: 'Call <b>Mia</b>', bold: 0, time: '9:05 PM', title: '', notice: false });
    await pet.page.click('#reminder .msg', { force: true });
    assert.equal((await pet.calls('reminder_done')).length, 0, 'only Done completes a plain reminder');
    await pet.page.click('#reminder .done', { force: true });
    assert.equal((await pet.calls('reminder_done')).length, 1);
    await pet.order({ type: 'reminder-hide' });
    await pet.order({ type: 'reminder', message: 'Drink some water', time: '10:00 AM', health: true, icon: '💧' });
    const icon = await pet.page.evaluate(() => {
      const r = document.getElementById('reminder');
      return { icon: r.classList.contains('icon-mode'), title: r.title, w: r.offsetWidth, h: r.offsetHeight,
        shown: ['.head', '.done', '.icon'].map((q) => getComputedStyle(r.querySelector(q)).display !== 'none') };
    });
    assert.deepEqual(icon, { icon: true, title: 'Drink some water', w: 96, h: 84, shown: [false, false, true] });
    await pet.page.click('#reminder', { force: true });
    assert.equal((await pet.calls('reminder_done')).length, 2, 'a click anywhere completes a health nudge');
    await pet.order({ type: 'reminder-hide' });
    assert.equal(await pet.page.evaluate(() => document.getElementById('reminder').classList.contains('on')), false);
  } finally {
    await pet.close();
  }
});

test('the speech bubble shows text as text and reports its buttons', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await pet.order({ type: 'bubble', text: 'Updated to 1.5 <img src=x onerror=alert(1)>', buttons: [{ id: 'ok', title: 'Good dog' }, { id: 'later', title: 'Later' }] });
    const b = await pet.page.evaluate(() => ({
      text: document.querySelector('#bubble .text').textContent,
      imgs: document.querySelectorAll('#bubble img').length,
      pills: [...document.querySelectorAll('#bubble .pill')].map((p) => [p.textContent, p.classList.contains('primary')]),
    }));
    assert.deepEqual(b, { text: 'Updated to 1.5 <img src=x onerror=alert(1)>', imgs: 0, pills: [['Good dog', true], ['Later', false]] });
    await pet.page.click('#bubble .pill >> nth=1', { force: true });
    assert.deepEqual(await pet.calls('bubble_action'), [{ id: 'later' }]);
    await pet.order({ type: 'bubble-hide' });
    assert.equal(await pet.page.evaluate(() => document.getElementById('bubble').classList.contains('on')), false);
  } finally {
    await pet.close();
  }
});

test('the TV hint: offered in sleep when the native side agrees, never over a card, gone on waking', async () => {
  const yes = await openPet(suite, { hint: true });
  const no = await openPet(suite, { hint: false });
  const busy = await openPet(suite, { hint: true });
  try {
    await Promise.all([yes.reach('sleep'), no.reach('sleep'), busy.reach('intro')]);
    await busy.order({ type: 'bubble', text: 'hi', buttons: [] });
    await busy.ff('v_intro');
    await yes.waitFor(() => document.getElementById('tvhint').classList.contains('on'));
    assert.ok((await yes.logs()).includes('tv-hint: shown'));
    await pause(1500);
    assert.equal(await no.page.evaluate(() => document.getElementById('tvhint').classList.contains('on')), false);
    assert.ok((await no.calls('tv_hint_check')).length >= 1, 'the native side was asked');
    assert.equal(await busy.page.evaluate(() => document.getElementById('tvhint').classList.contains('on')), false);
    assert.equal((await busy.calls('tv_hint_check')).length, 0, 'not even asked while a card is shown');
    await yes.page.click('#tvhint .got-it', { force: true });
    assert.deepEqual(await yes.calls('tv_hint_done'), [{ reason: 'got_it' }]);
    assert.equal(await yes.page.evaluate(() => document.getElementById('tvhint').classList.contains('on')), false);
    // shown again after a new sleep, then hidden as the pet wakes
    await yes.order({ type: 'walkOut' });
    await yes.order({ type: 'start' });
    await yes.ff('v_intro');
    await yes.waitFor(() => document.getElementById('tvhint').classList.contains('on'));
    await yes.order({ type: 'stare', barkLimit: null });
    assert.equal(await yes.page.evaluate(() => document.getElementById('tvhint').classList.contains('on')), false);
  } finally {
    await Promise.all([yes.close(), no.close(), busy.close()]);
  }
});

test('a new geometry lays the page out again', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await pet.stub(() => window.__stub.emit('geometry', { width: 512, dog_height: 200, headroom: 210, sky: 0, factor: 0.35 }));
    assert.equal(await pet.page.evaluate(() => document.getElementById('dogarea').style.height), '200px');
    await pet.stub(() => window.__stub.emit('geometry', { width: 'wide' }));
    assert.equal(await pet.page.evaluate(() => document.getElementById('dogarea').style.height), '200px', 'a bad record is ignored');
  } finally {
    await pet.close();
  }
});

test('hidden cards are out of the accessibility tree and the focus order; shown, they are back', async () => {
  const pet = await openPet(suite);
  const { page } = pet;
  const CARDS = ['bubble', 'countdown', 'reminder', 'tv', 'tvhint'];
  const exposed = () => page.evaluate((ids) => ids.filter((id) => {
    const el = document.getElementById(id);
    return !el.inert && el.getAttribute('aria-hidden') !== 'true';
  }), CARDS);
  // Where the keyboard goes, Tab after Tab, by the card it lands in.
  const tabStops = async () => {
    const stops = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => {
        const card = document.activeElement && document.activeElement.closest('.card');
        return card ? card.id : null;
      }));
    }
    return stops;
  };
  try {
    await pet.reach('sleep');
    assert.deepEqual(await exposed(), []);
    assert.equal(await page.getByRole('button', { name: 'Done' }).count(), 0, 'no Done before the reminder shows');
    assert.equal(await page.getByRole('button', { name: 'Got it' }).count(), 0);
    assert.deepEqual((await tabStops()).filter(Boolean), []);

    await pet.order({ type: 'reminder', message: 'Stretch', time: '9:05 PM', health: false, icon: null });
    await pet.waitFor(() => !document.getElementById('reminder').inert);
    assert.deepEqual(await exposed(), ['reminder']);
    assert.equal(await page.getByRole('button', { name: 'Done' }).count(), 1);
    assert.ok((await tabStops()).includes('reminder'), 'the shown card takes the focus in turn');
    await pet.order({ type: 'reminder-hide' });
    await pet.waitFor(() => document.getElementById('reminder').inert);
    assert.equal(await page.getByRole('button', { name: 'Done' }).count(), 0);
  } finally {
    await pet.close();
  }
});

test('"Done" during the stare-in: no card is left up, and the pet asleep again hands its loop over', async () => {
  const pet = await openPet(suite);
  try {
    await pet.reach('sleep');
    await pet.waitFor(() => window.__stub.of('sleep_loop_show').length >= 1);
    const shows = (await pet.calls('sleep_loop_show')).length;
    assert.deepEqual(await pet.order({ type: 'stare', barkLimit: 3, flip: true }), ['stareIn']);
    await pet.order({ type: 'notice' });
    // the program's answer to "Done" (reminder_done) while the pet still stares in
    await pet.order({ type: 'reminder-hide' });
    await pet.ff('v_stare_in');
    await pet.waitPhase('stareOut');
    await pet.ff('v_stare_out');
    await pet.waitPhase('sleep', { n: 2 });
    const up = () => pet.page.evaluate(() => ['bubble', 'countdown', 'reminder', 'tv', 'tvhint']
      .filter((id) => document.getElementById(id).classList.contains('on')));
    assert.deepEqual(await up(), []);
    await pet.waitFor((n) => window.__stub.of('sleep_loop_show').length > n, shows);
    assert.equal((await pet.calls('sleep_loop_show')).at(-1).shape, true, 'the program may shape the input: no card is up');
  } finally {
    await pet.close();
  }
});
