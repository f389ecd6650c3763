import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openAux, settingsReply } from './lib/aux.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite.close(); });

const EVIL = '<img src=x onerror="window.__pwned=1">';
// Sat 28 Mar 2026 22:50 in Berlin, the night the clocks go forward.
const BERLIN_NIGHT = 1774734600000;

function replies(over = {}, extra = {}) {
  return { get_settings: settingsReply(over), running_browsers: ['chromium'], ...extra };
}
const text = (page, sel) => page.locator(sel).innerText();
const calls = async (p, cmd) => (await p.calls(cmd)).length;

async function open(opts = {}) {
  const p = await openAux(suite, 'settings.html', opts);
  await p.waitCalls('get_settings', 1);
  await p.page.waitForFunction(() => document.getElementById('version').textContent !== 'v');
  return p;
}
const showGuard = (p) => p.page.click('.tabs button[data-tab="guard"]');

test('load renders the reply: reminders and own domains escaped, presets, sliders, quit box, hidden health tab', async () => {
  const reply = settingsReply({
    reminders: [
      { id: 'a1', message: EVIL, fire_at: 1774767600, repeat: 'daily', enabled: true, health: false, icon: null, last_fired: null },
      { id: 'b2', message: 'Tea & "biscuits"', fire_at: 1774735200, repeat: 'weekdays', enabled: false, health: false, icon: null, last_fired: null },
    ],
    guard: { ...settingsReply().guard, presets: ['x', 'roblox'], custom: [EVIL, 'example.org'], seconds: 100, countdown: 90 },
    guard_status: { ...settingsReply().guard_status, error: 'bus gone' },
    quitlock: true,
    size_factor: 0.65,
    auto_update: false,
  });
  const p = await open({ replies: { get_settings: reply, running_browsers: ['chromium', 'firefox-esr'] }, timezoneId: 'Europe/Berlin' });
  const { page } = p;
  try {
    assert.equal(await text(page, '#version'), 'v1.4.0');
    assert.equal(await page.title(), 'Lumo Kest');
    // Reminders: the message shown as typed, nothing of it run or parsed.
    const rows = page.locator('#reminders li');
    assert.equal(await rows.count(), 2);
    assert.equal(await rows.nth(0).locator('b').innerText(), EVIL);
    assert.equal(await rows.nth(0).locator('.when').innerText(), 'Mar 29, 9:00 AM · Every day');
    assert.equal(await rows.nth(1).locator('b').innerText(), 'Tea & "biscuits"');
    assert.equal(await rows.nth(1).locator('.when').innerText(), 'Mar 28, 11:00 PM · Weekdays');
    assert.deepEqual(await page.$$eval('#reminders li input.enabled', (els) => els.map((e) => e.checked)), [true, false]);
    assert.equal(await page.locator('#noReminders').isVisible(), false);
    // Site Guard.
    await showGuard(p);
    assert.equal(await page.isChecked('#guardOn'), true);
    assert.deepEqual(await page.$$eval('#presets input', (els) => els.map((e) => [e.dataset.key, e.checked])),
      [['youtube', false], ['x', true], ['roblox', true]]);
    assert.equal(await page.locator('#presets label').nth(0).innerText(), '📺 YouTube youtube.com, youtu.be');
    assert.deepEqual(await page.$$eval('#custom li div', (els) => els.map((e) => e.textContent)), [EVIL, 'example.org']);
    assert.equal(await page.locator('#reminders img, #custom img').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // 100 s is no step: the nearest is 120 s (index 6); a countdown of 90 shows as 60.
    assert.equal(await page.inputValue('#threshold'), '6');
    assert.equal(await text(page, '#thresholdLabel'), '2 min');
    assert.equal(await page.inputValue('#countdown'), '60');
    assert.equal(await text(page, '#countdownLabel'), '1 min');
    assert.equal(await text(page, '#guardSummary'), 'Idle — no supported browser is running');
    assert.equal(await text(page, '#status'), 'Idle — no supported browser is running — bus gone');
    await page.waitForFunction(() => document.getElementById('browsers').textContent !== '');
    assert.equal(await text(page, '#browsers'), 'Running now: chromium, firefox-esr');
    assert.equal(await page.isChecked('#quitOn'), true);
    assert.equal(await text(page, '#quitLabel'), 'On — a password is required to quit');
    assert.equal(await page.locator('#quitForm').isVisible(), false);
    // Health is not offered.
    assert.equal(await page.locator('.tabs button[data-tab="health"]').isVisible(), false);
    // General.
    await page.click('.tabs button[data-tab="general"]');
    assert.equal(await page.isChecked('#autoUpdate'), false);
    assert.equal(await page.inputValue('#size'), '0.65');
    assert.equal(await text(page, '#about'), 'Lumo Kest 1.4.0 for Linux · www.varneth.invalid/wimbler');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('thresholds at the steps: nearest, ties to the lower step, zeros read "Right away"; no size matches none', async () => {
  for (const [seconds, countdown, index, label, cdLabel] of [
    [45, 0, '4', '30 s', 'Right away'], [0, 45, '0', 'Right away', '45 s'], [9000, 60, '14', '60 min', '1 min'], [150, 30, '6', '2 min', '30 s'],
  ]) {
    const p = await open({ replies: replies({ guard: { ...settingsReply().guard, seconds, countdown }, size_factor: 0.4 }) });
    try {
      assert.equal(await p.page.inputValue('#threshold'), index, `seconds ${seconds}`);
      assert.equal(await text(p.page, '#thresholdLabel'), label);
      assert.equal(await text(p.page, '#countdownLabel'), cdLabel);
      assert.equal(await p.page.$eval('#size', (s) => s.selectedIndex), -1);
    } finally {
      await p.close();
    }
  }
});

test('reminder controls: add (untrimmed, local fireAt), its error, toggle without reload, remove with reload, ring', async () => {
  const reminder = { id: 'a1', message: 'Tea', fire_at: 1774767600, repeat: 'once', enabled: true, health: false, icon: null, last_fired: null };
  const p = await open({ replies: replies({ reminders: [reminder] }), timezoneId: 'Europe/Berlin', time: BERLIN_NIGHT });
  const { page } = p;
  try {
    // The field starts at now + 30 min.
    assert.equal(await page.inputValue('#when'), '2026-03-28T23:20');
    await page.fill('#message', '  Stretch  ');
    await page.click('[data-quick="tomorrow"]');
    await page.selectOption('#repeat', 'weekdays');
    await p.setReply('add_reminder', { reject: 'That time has already passed.' });
    await page.click('#add');
    await page.waitForFunction(() => document.getElementById('reminderErr').textContent !== '');
    assert.equal(await text(page, '#reminderErr'), 'That time has already passed.');
    assert.equal(await page.inputValue('#message'), '  Stretch  ');
    await p.setReply('add_reminder', { ...reminder, id: 'n1' });
    const loads = await calls(p, 'get_settings');
    await page.click('#add');
    await p.waitCalls('get_settings', loads + 1);
    assert.deepEqual((await p.calls('add_reminder')).at(-1), { message: '  Stretch  ', fireAt: 1774767600, repeat: 'weekdays' });
    assert.equal(await page.inputValue('#message'), '');
    assert.equal(await text(page, '#reminderErr'), '');

    // An empty field sends a fireAt that is no number (null on the wire).
    await page.fill('#when', '');
    await page.click('#add');
    assert.deepEqual((await p.waitCalls('add_reminder', 3)).at(-1).fireAt, null);

    const before = await calls(p, 'get_settings');
    await page.click('#reminders li input.enabled');
    assert.deepEqual(await p.waitCalls('toggle_reminder', 1), [{ id: 'a1', enabled: false }]);
    assert.equal(await calls(p, 'get_settings'), before, 'switching one off does not reload');
    assert.equal(await page.locator('#reminders li').count(), 1);
    await page.click('#reminders li .remove');
    assert.deepEqual(await p.waitCalls('remove_reminder', 1), [{ id: 'a1' }]);
    await p.waitCalls('get_settings', before + 1);

    await page.fill('#message', ' hi ');
    await page.click('#ring');
    assert.deepEqual(await p.waitCalls('ring_now', 1), [{ message: ' hi ' }]);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('quick times and fireAt under a fixed time zone', async () => {
  for (const [zone, time, want] of [
    ['Europe/Berlin', BERLIN_NIGHT, { 10: '2026-03-28T23:00', 30: '2026-03-28T23:20', 60: '2026-03-28T23:50', tomorrow: '2026-03-29T09:00', fireAt: 1774767600 }],
    ['America/New_York', Date.UTC(2026, 11, 31, 23, 55), { 10: '2026-12-31T19:05', 30: '2026-12-31T19:25', 60: '2026-12-31T19:55', tomorrow: '2027-01-01T09:00', fireAt: Date.UTC(2027, 0, 1, 14, 0) / 1000 }],
  ]) {
    const p = await open({ replies: replies(), timezoneId: zone, time });
    try {
      for (const k of ['10', '30', '60', 'tomorrow']) {
        await p.page.click(`[data-quick="${k}"]`);
        assert.equal(await p.page.inputValue('#when'), want[k], `${zone} ${k}`);
      }
      await p.page.fill('#message', 'x');
      await p.page.click('#add');
      assert.equal((await p.waitCalls('add_reminder', 1))[0].fireAt, want.fireAt, zone);
    } finally {
      await p.close();
    }
  }
});

test('Site Guard controls send the whole configuration, then reload', async () => {
  const p = await open({ replies: replies() });
  const { page } = p;
  try {
    await showGuard(p);
    const cfg = (over) => ({ enabled: true, presets: ['youtube'], custom: ['example.org'], minutes: 5, seconds: 300, countdown: 15, ...over });
    let n = 0;
    const next = async () => {
      n += 1;
      return (await p.waitCalls('set_guard', n)).at(-1);
    };
    await page.click('#guardOn');
    assert.deepEqual(await next(), { cfg: cfg({ enabled: false }) });
    await page.click('#presets input[data-key="roblox"]');
    assert.deepEqual(await next(), { cfg: cfg({ presets: ['youtube', 'roblox'] }) });
    // A slider sends when released; its label follows while it moves.
    await page.$eval('#threshold', (el) => { el.value = '2'; el.dispatchEvent(new Event('input')); });
    assert.equal(await text(page, '#thresholdLabel'), '10 s');
    assert.equal(await calls(p, 'set_guard'), n);
    await page.$eval('#threshold', (el) => el.dispatchEvent(new Event('change')));
    assert.deepEqual(await next(), { cfg: cfg({ seconds: 10 }) });
    await page.$eval('#countdown', (el) => { el.value = '0'; el.dispatchEvent(new Event('input')); });
    assert.equal(await text(page, '#countdownLabel'), 'Right away');
    await page.$eval('#countdown', (el) => el.dispatchEvent(new Event('change')));
    assert.deepEqual(await next(), { cfg: cfg({ countdown: 0 }) });
    // The reload puts the stored values back (the stub's reply did not change).
    await page.waitForFunction(() => document.getElementById('countdown').value === '15');

    // Own domains: trimmed, a duplicate refused here, a refusal from the native side shown.
    await page.fill('#domain', '   ');
    await page.click('#addDomain');
    await page.fill('#domain', ' example.org ');
    await page.click('#addDomain');
    assert.equal(await text(page, '#guardErr'), 'Already in the list');
    assert.equal(await calls(p, 'set_guard'), n);
    await p.setReply('set_guard', { reject: `That doesn't look like a domain: ${EVIL}` });
    await page.fill('#domain', EVIL);
    await page.press('#domain', 'Enter');
    assert.deepEqual(await next(), { cfg: cfg({ custom: ['example.org', EVIL] }) });
    await page.waitForFunction(() => document.getElementById('guardErr').textContent !== '');
    assert.equal(await text(page, '#guardErr'), `That doesn't look like a domain: ${EVIL}`);
    await page.waitForFunction(() => document.querySelectorAll('#custom li').length === 1);
    assert.equal(await page.inputValue('#domain'), '');
    await p.setReply('set_guard', null);
    await page.click('#custom li button');
    assert.deepEqual(await next(), { cfg: cfg({ custom: [] }) });
    await page.click('#barkNow');
    assert.deepEqual(await p.waitCalls('guard_test', 1), [null]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('health and general controls', async () => {
  const p = await open({ replies: replies({ health_feature: true }) });
  const { page } = p;
  try {
    await page.click('.tabs button[data-tab="health"]');
    assert.equal(await page.locator('section[data-section="health"]').isVisible(), true);
    assert.equal(await text(page, '#intervalLabel'), 'Every 45 min');
    assert.equal(await text(page, '#nextNudge'), 'Next nudge in about 12 min');
    assert.deepEqual(await page.$$eval('#nudges li', (els) => els.map((e) => e.textContent)),
      ['🧘  Stand up and stretch. Thirty seconds is plenty.', '💧  Sip some water.']);
    const loads = await calls(p, 'get_settings');
    await page.click('#healthOn');
    assert.deepEqual(await p.waitCalls('set_health', 1), [{ enabled: false, interval: 45 }]);
    await p.waitCalls('get_settings', loads + 1);
    await page.$eval('#interval', (el) => { el.value = '90'; el.dispatchEvent(new Event('input')); });
    assert.equal(await text(page, '#intervalLabel'), 'Every 90 min');
    await page.$eval('#interval', (el) => el.dispatchEvent(new Event('change')));
    assert.deepEqual((await p.waitCalls('set_health', 2))[1], { enabled: true, interval: 90 });
    await page.click('#nudgeNow');
    assert.deepEqual(await p.waitCalls('nudge_now', 1), [null]);

    await page.click('.tabs button[data-tab="general"]');
    await page.click('#autoUpdate');
    assert.deepEqual(await p.waitCalls('set_auto_update', 1), [{ on: false }]);
    await page.click('#checkUpdates');
    assert.deepEqual(await p.waitCalls('check_updates', 1), [null]);
    await page.selectOption('#size', '0.85');
    assert.deepEqual(await p.waitCalls('set_size', 1), [{ factor: 0.85 }]);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('quit password form: modes, local checks, rejections, Cancel, Escape and Enter', async () => {
  const p = await open({ replies: replies() });
  const { page } = p;
  try {
    await showGuard(p);
    await page.click('#quitOn');
    assert.equal(await page.locator('#quitForm').isVisible(), true);
    assert.equal(await text(page, '#quitExplain'), 'Set a quit password — at least 4 characters. You’ll need it to quit Lumo Kest or turn this off. Type it once more to confirm.');
    assert.equal(await page.locator('#pw2').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pw1');
    // Checked here, nothing sent.
    await page.fill('#pw1', 'abc');
    await page.fill('#pw2', 'abc');
    await page.click('#quitOk');
    assert.equal(await text(page, '#quitErr'), 'At least 4 characters.');
    await page.fill('#pw1', 'abcd');
    await page.fill('#pw2', 'abce');
    await page.press('#pw2', 'Enter');
    assert.equal(await text(page, '#quitErr'), 'The two passwords didn’t match. Nothing was changed.');
    assert.equal(await calls(p, 'quitlock_set'), 0);
    // A rejection is shown in the form.
    await p.setReply('quitlock_set', { reject: 'At least 4 characters.' });
    await page.fill('#pw1', ' ab ');
    await page.fill('#pw2', ' ab ');
    await page.press('#pw1', 'Enter');
    assert.deepEqual(await p.waitCalls('quitlock_set', 1), [{ pw: ' ab ' }]);
    await page.waitForFunction(() => document.getElementById('quitErr').textContent === 'At least 4 characters.');
    // Success closes the form and reloads; the reply now says on.
    await p.setReply('quitlock_set', null);
    await p.setReply('get_settings', settingsReply({ quitlock: true }));
    const loads = await calls(p, 'get_settings');
    await page.click('#quitOk');
    await p.waitCalls('get_settings', loads + 1);
    await page.waitForFunction(() => document.getElementById('quitForm').hidden);
    assert.equal(await text(page, '#quitLabel'), 'On — a password is required to quit');
    assert.equal(await page.isChecked('#quitOn'), true);

    // Turning it off asks for the password once.
    await page.click('#quitOn');
    assert.equal(await text(page, '#quitExplain'), 'Enter the password to turn the quit lock off.');
    assert.equal(await page.locator('#pw2').isVisible(), false);
    await p.setReply('quitlock_clear', { reject: 'Wrong password.' });
    await page.fill('#pw1', 'nope');
    await page.click('#quitOk');
    await page.waitForFunction(() => document.getElementById('quitErr').textContent === 'Wrong password.');
    assert.deepEqual(await p.calls('quitlock_clear'), [{ pw: 'nope' }]);
    // Escape closes and puts the box back as stored.
    await page.press('#pw1', 'Escape');
    assert.equal(await page.locator('#quitForm').isVisible(), false);
    assert.equal(await page.isChecked('#quitOn'), true);
    // Unticking and ticking back closes the form; Cancel does as Escape.
    await page.click('#quitOn');
    await page.click('#quitOn');
    assert.equal(await page.locator('#quitForm').isVisible(), false);
    await page.click('#quitOn');
    await page.fill('#pw1', 'typed');
    await page.click('#quitCancel');
    assert.equal(await page.isChecked('#quitOn'), true);
    await page.click('#quitOn');
    assert.equal(await page.inputValue('#pw1'), '', 'a reopened form is empty');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('with the form open the refresh leaves the box as the user set it', async () => {
  const p = await open({ replies: replies(), time: BERLIN_NIGHT });
  const { page } = p;
  try {
    await showGuard(p);
    await page.click('#quitOn');
    const loads = await calls(p, 'get_settings');
    await page.clock.runFor(5000);
    await p.waitCalls('get_settings', loads + 1);
    assert.equal(await page.isChecked('#quitOn'), true);
    assert.equal(await page.locator('#quitForm').isVisible(), true);
  } finally {
    await p.close();
  }
});

test('the 5 s refresh runs only while the Site Guard tab is shown and the page is visible', async () => {
  const p = await open({ replies: replies(), time: BERLIN_NIGHT });
  const { page } = p;
  const setVisible = (visible) => page.evaluate((v) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, visible);
  try {
    const loads = async () => calls(p, 'get_settings');
    const start = await loads();
    await page.clock.runFor(20000);
    assert.equal(await loads(), start, 'Reminders tab: no refresh');
    await showGuard(p);
    // The page's clock also runs on its own while the test works, so the 5 s ticks fall anywhere
    // against the tab switch: any 5 s holds exactly one of them.
    await page.clock.runFor(5000);
    assert.equal(await loads(), start + 1);
    await page.clock.runFor(10000);
    assert.equal(await loads(), start + 3);
    assert.equal(await calls(p, 'running_browsers'), start + 3, 'each reload asks for the browsers too');
    await setVisible(false);
    await page.clock.runFor(20000);
    assert.equal(await loads(), start + 3, 'hidden: no refresh');
    await setVisible(true);
    await page.clock.runFor(5000);
    assert.equal(await loads(), start + 4);
    await page.click('.tabs button[data-tab="general"]');
    await page.clock.runFor(20000);
    assert.equal(await loads(), start + 4, 'another tab: no refresh');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('the tab event shows a tab; an unknown name shows none; the browsers line', async () => {
  const p = await open({ replies: replies() });
  const { page } = p;
  const shown = () => page.$$eval('section[data-section]', (els) => els.filter((e) => !e.hidden).map((e) => e.dataset.section));
  const marked = () => page.$$eval('.tabs button.on', (els) => els.map((e) => e.dataset.tab));
  const browsers = (want) => page.waitForFunction((w) => document.getElementById('browsers').textContent === w, want);
  try {
    assert.deepEqual(await shown(), ['reminders']);
    await p.emit('tab', 'guard');
    assert.deepEqual(await shown(), ['guard']);
    assert.deepEqual(await marked(), ['guard']);
    await browsers('Running now: chromium');
    await p.emit('tab', 'nowhere');
    assert.deepEqual(await shown(), []);
    assert.deepEqual(await marked(), []);
    await p.emit('tab', 'health');
    assert.deepEqual(await shown(), [], 'the health section stays hidden while the feature is off');
    await p.emit('tab', 'guard');
    // Each reload asks again: an empty list has its own line, an error keeps the last one.
    await p.setReply('running_browsers', []);
    await page.click('#guardOn');
    await browsers('No supported browser is running.');
    await p.setReply('running_browsers', ['firefox']);
    await page.click('#guardOn');
    await browsers('Running now: firefox');
    await p.setReply('running_browsers', { reject: 'no bus' });
    const loads = await calls(p, 'running_browsers');
    await page.click('#guardOn');
    await p.waitCalls('running_browsers', loads + 1);
    assert.equal(await text(page, '#browsers'), 'Running now: firefox');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('shown again (the tab event): the page reads the settings anew and keeps what is being typed', async () => {
  const once = { id: 'o1', message: 'Call back', fire_at: 1774767600, repeat: 'once', enabled: true, health: false, icon: null, last_fired: null };
  const p = await open({ replies: replies({ reminders: [once], size_factor: 0.5 }) });
  const { page } = p;
  try {
    assert.equal(await page.locator('#reminders li').count(), 1);
    await showGuard(p);
    await page.fill('#domain', 'news.example');
    await page.click('.tabs button[data-tab="reminders"]');
    await page.fill('#message', 'half typed');
    await page.fill('#when', '2031-05-06T07:08');
    // Meanwhile the one-off reminder rang and left the file, and the tray chose another size.
    await p.setReply('get_settings', settingsReply({ reminders: [], size_factor: 0.85 }));
    const loads = await calls(p, 'get_settings');
    await p.emit('tab', 'reminders');
    await p.waitCalls('get_settings', loads + 1);
    await page.waitForFunction(() => document.querySelectorAll('#reminders li').length === 0);
    assert.equal(await page.locator('#noReminders').isVisible(), true);
    assert.equal(await page.inputValue('#size'), '0.85');
    assert.equal(await page.inputValue('#message'), 'half typed');
    assert.equal(await page.inputValue('#when'), '2031-05-06T07:08');
    assert.equal(await page.inputValue('#domain'), 'news.example');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('the quit-password form opened at the foot of the Site Guard tab lies wholly in the window', async () => {
  const p = await open({ replies: replies() });
  const { page } = p;
  // The whole card of the form, its bottom edge included, lies inside the window (scrolling goes by
  // whole pixels, the layout by fractions).
  const cardInView = () => page.$eval('#quitForm', (form) => {
    const r = form.closest('.card').getBoundingClientRect();
    return r.top >= -1 && r.bottom <= window.innerHeight + 1;
  });
  const toFoot = () => page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  try {
    await showGuard(p);
    await toFoot();
    await page.click('#quitOn');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pw1');
    assert.equal(await cardInView(), true, 'set: the form and its buttons show');
    // An error line that appears below the buttons is brought into view as well.
    await page.fill('#pw1', 'abc');
    await page.fill('#pw2', 'abc');
    await page.press('#pw2', 'Enter');
    assert.equal(await text(page, '#quitErr'), 'At least 4 characters.');
    assert.equal(await cardInView(), true, 'set: the error shows');
    await page.press('#pw1', 'Escape');

    await p.setReply('get_settings', settingsReply({ quitlock: true }));
    await p.emit('tab', 'guard');
    await page.waitForFunction(() => document.getElementById('quitOn').checked);
    await toFoot();
    await page.click('#quitOn');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pw1');
    assert.equal(await cardInView(), true, 'off: the form and its buttons show');
    await p.setReply('quitlock_clear', { reject: 'Wrong password.' });
    await page.fill('#pw1', 'nope');
    await page.press('#pw1', 'Enter');
    await page.waitForFunction(() => document.getElementById('quitErr').textContent === 'Wrong password.');
    assert.equal(await cardInView(), true, 'off: the rejection shows');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});
