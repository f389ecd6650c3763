// The settings page: renders the `get_settings` reply and turns every control into one command.
import {
  esc, durLabel, nearestStep, fieldValue, inMinutes, tomorrowAtNine, fireAtOf, repeatText, whenText, withoutScheme,
} from './format.js';

const doc = document;
const native = window.native;
const $ = (id) => doc.getElementById(id);
const REFRESH_MS = 5000;

const QUIT_SET_TEXT = 'Set a quit password — at least 4 characters. You’ll need it to quit Lumo Kest or turn this off. Type it once more to confirm.';
const QUIT_OFF_TEXT = 'Enter the password to turn the quit lock off.';

/** Calls a command: the reply, or a rejection with the error text as a plain string. */
function invoke(cmd, args) {
  if (!native || typeof native.invoke !== 'function') return Promise.reject('no bridge');
  try {
    return Promise.resolve(args === undefined ? native.invoke(cmd) : native.invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}
/** A call whose failure the page does not show. */
function quietly(cmd, args) {
  const r = invoke(cmd, args);
  r.catch(() => {});
  return r;
}
const errText = (e) => (typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : String(e)));

// ----- page state -----

let S = null;
let STEPS = [];
let custom = [];
let quitMode = null; // 'set' | 'off' while the quit-password form is open
let shownTab = null;
let loadSeq = 0;

// ----- tabs -----

const tabButtons = () => Array.from(doc.querySelectorAll('.tabs button[data-tab]'));
const sections = () => Array.from(doc.querySelectorAll('section[data-section]'));
const healthFeature = () => Boolean(S && S.health_feature);

function showTab(name) {
  shownTab = name;
  for (const b of tabButtons()) {
    const on = b.dataset.tab === name;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  for (const s of sections()) {
    const tab = s.dataset.section;
    s.hidden = !(tab === name && (tab !== 'health' || healthFeature()));
  }
  updateRefresh();
}

// ----- refresh: every 5 s while the Site Guard tab is shown and the page visible -----

let refreshTimer = null;

function updateRefresh() {
  const wanted = shownTab === 'guard' && doc.visibilityState === 'visible';
  if (wanted && refreshTimer === null) {
    refreshTimer = setInterval(() => {
      if (shownTab === 'guard' && doc.visibilityState === 'visible') load();
    }, REFRESH_MS);
  } else if (!wanted && refreshTimer !== null) {
    clearInterval(refreshTimer);
    refreshTimer = null;
  }
}

// ----- load and render -----

async function load() {
  const seq = ++loadSeq;
  let reply;
  try {
    reply = await invoke('get_settings');
  } catch {
    return;
  }
  if (seq !== loadSeq || !reply || typeof reply !== 'object') return;
  S = reply;
  render();
  quietly('running_browsers').then((list) => {
    if (seq === loadSeq) renderBrowsers(list);
  }, () => {});
}

function render() {
  $('version').textContent = `v${S.version ?? ''}`;
  renderReminders();
  if (!$('when').value) $('when').value = fieldValue(inMinutes(Date.now(), 30));
  renderGuard();
  renderQuitLock();
  renderHealth();
  renderGeneral();
}

function renderReminders() {
  const list = Array.isArray(S.reminders) ? S.reminders : [];
  $('reminders').innerHTML = list.map((r) => `
    <li data-id="${esc(r.id)}">
      <div><b>${esc(r.message)}</b><br><div class="muted when">${esc(whenText(r.fire_at))} · ${esc(repeatText(r.repeat))}</div></div>
      <div class="end">
        <input type="checkbox" class="enabled" aria-label="On: ${esc(r.message)}"${r.enabled ? ' checked' : ''}>
        <button type="button" class="btn link remove" aria-label="Remove: ${esc(r.message)}">Remove</button>
      </div>
    </li>`).join('');
  $('noReminders').hidden = list.length > 0;
}

function renderGuard() {
  const g = S.guard || {};
  $('guardOn').checked = Boolean(g.enabled);
  $('guardSummary').textContent = S.guard_summary ?? '';
  const chosen = new Set(Array.isArray(g.presets) ? g.presets : []);
  const presets = Array.isArray(S.presets) ? S.presets : [];
  $('presets').innerHTML = presets.map((p) => `
    <label class="chk"><input type="checkbox" data-key="${esc(p.key)}"${chosen.has(p.key) ? ' checked' : ''}><div>${esc(p.emoji)} ${esc(p.title)} <i class="muted">${esc((p.hosts || []).join(', '))}</i></div></label>`).join('');
  custom = Array.isArray(g.custom) ? g.custom.slice() : [];
  renderCustom();

  STEPS = Array.isArray(g.threshold_steps) && g.threshold_steps.length ? g.threshold_steps.slice() : [0];
  const thr = $('threshold');
  thr.min = '0';
  thr.max = String(STEPS.length - 1);
  thr.step = '1';
  thr.value = String(nearestStep(STEPS, Number(g.seconds) || 0));
  $('thresholdLabel').textContent = durLabel(STEPS[Number(thr.value)]);
  const cd = $('countdown');
  cd.value = String(Math.min(60, Number(g.countdown) || 0));
  $('countdownLabel').textContent = durLabel(Number(cd.value));

  const error = S.guard_status && S.guard_status.error;
  $('status').textContent = (S.guard_summary ?? '') + (error ? ` — ${error}` : '');
}

function renderCustom() {
  $('custom').innerHTML = custom.map((d, i) => `
    <li><div>${esc(d)}</div><button type="button" class="btn link" data-index="${i}" aria-label="Remove ${esc(d)}">Remove</button></li>`).join('');
}

function renderBrowsers(list) {
  if (!Array.isArray(list)) return;
  $('browsers').textContent = list.length ? `Running now: ${list.join(', ')}` : 'No supported browser is running.';
}

function renderQuitLock() {
  if (quitMode === null) $('quitOn').checked = Boolean(S.quitlock);
  $('quitLabel').textContent = S.quitlock ? 'On — a password is required to quit' : 'Off';
}

function renderHealth() {
  const h = S.health || {};
  const feature = healthFeature();
  for (const b of tabButtons()) if (b.dataset.tab === 'health') b.hidden = !feature;
  if (!feature) doc.querySelector('section[data-section="health"]').hidden = true;
  else if (shownTab === 'health') doc.querySelector('section[data-section="health"]').hidden = false;
  $('healthOn').checked = Boolean(h.enabled);
  $('interval').value = String(h.interval ?? 45);
  $('intervalLabel').textContent = `Every ${h.interval} min`;
  $('nextNudge').textContent = h.enabled ? `Next nudge in about ${h.next_in_min} min` : 'Off';
  const messages = Array.isArray(h.messages) ? h.messages : [];
  $('nudges').innerHTML = messages.map((m) => `<li>${esc(m)}</li>`).join('');
}

function renderGeneral() {
  $('autoUpdate').checked = Boolean(S.auto_update);
  const size = $('size');
  size.value = String(S.size_factor);
  if (size.value !== String(S.size_factor)) size.selectedIndex = -1;
  $('about').textContent = `Lumo Kest ${S.version ?? ''} for Linux · ${withoutScheme(S.site)}`;
}

// ----- reminders -----

function onReminderList(e) {
  const li = e.target.closest('li[data-id]');
  if (!li) return;
  const id = li.dataset.id;
  if (e.target.classList.contains('enabled') && e.type === 'change') {
    quietly('toggle_reminder', { id, enabled: e.target.checked });
  } else if (e.target.classList.contains('remove') && e.type === 'click') {
    quietly('remove_reminder', { id }).then(() => load(), () => {});
  }
}

async function addReminder() {
  const err = $('reminderErr');
  err.textContent = '';
  try {
    await invoke('add_reminder', { message: $('message').value, fireAt: fireAtOf($('when').value), repeat: $('repeat').value });
  } catch (e) {
    err.textContent = errText(e);
    return;
  }
  $('message').value = '';
  load();
}

function quickTime(which) {
  const now = Date.now();
  const d = which === 'tomorrow' ? tomorrowAtNine(now) : inMinutes(now, Number(which));
  $('when').value = fieldValue(d);
}

// ----- Site Guard -----

async function saveGuard() {
  const g = (S && S.guard) || {};
  const presets = Array.from(doc.querySelectorAll('#presets input[data-key]')).filter((b) => b.checked).map((b) => b.dataset.key);
  const cfg = {
    enabled: $('guardOn').checked,
    presets,
    custom: custom.slice(),
    minutes: g.minutes,
    seconds: STEPS[Number($('threshold').value)],
    countdown: Number($('countdown').value),
  };
  const err = $('guardErr');
  err.textContent = '';
  try {
    await invoke('set_guard', { cfg });
  } catch (e) {
    err.textContent = errText(e);
  }
  await load();
}

function addDomain() {
  const field = $('domain');
  const text = field.value.trim();
  if (!text) return;
  if (custom.includes(text)) {
    $('guardErr').textContent = 'Already in the list';
    return;
  }
  custom.push(text);
  field.value = '';
  saveGuard();
}

function removeDomain(index) {
  const d = custom[index];
  if (d === undefined) return;
  custom = custom.filter((x) => x !== d);
  saveGuard();
}

// ----- quit password -----

function openQuitForm(mode) {
  quitMode = mode;
  $('quitForm').hidden = false;
  $('quitErr').textContent = '';
  $('pw1').value = '';
  $('pw2').value = '';
  $('pw2').hidden = mode !== 'set';
  $('quitExplain').textContent = mode === 'set' ? QUIT_SET_TEXT : QUIT_OFF_TEXT;
  $('pw1').focus({ preventScroll: true });
  quitFormIntoView();
}

// The form lies at the foot of the Site Guard tab: its whole card comes into view, down to the
// buttons and the error line, not just the field that takes the focus.
function quitFormIntoView() {
  $('quitForm').closest('.card').scrollIntoView({ block: 'nearest' });
}

function quitError(text) {
  $('quitErr').textContent = text;
  quitFormIntoView();
}

function closeQuitForm() {
  quitMode = null;
  $('quitForm').hidden = true;
  $('pw1').value = '';
  $('pw2').value = '';
}

function onQuitBox() {
  const on = $('quitOn').checked;
  if (on === Boolean(S && S.quitlock)) closeQuitForm();
  else openQuitForm(on ? 'set' : 'off');
}

function cancelQuitForm() {
  closeQuitForm();
  $('quitOn').checked = Boolean(S && S.quitlock);
}

async function quitOk() {
  const err = $('quitErr');
  const pw = $('pw1').value;
  let send;
  if (quitMode === 'set') {
    if (pw.length < 4) {
      quitError('At least 4 characters.');
      return;
    }
    if (pw !== $('pw2').value) {
      quitError('The two passwords didn’t match. Nothing was changed.');
      return;
    }
    send = () => invoke('quitlock_set', { pw });
  } else if (quitMode === 'off') {
    send = () => invoke('quitlock_clear', { pw });
  } else {
    return;
  }
  err.textContent = '';
  try {
    await send();
  } catch (e) {
    quitError(errText(e));
    return;
  }
  closeQuitForm();
  load();
}

function onQuitKey(e) {
  if (e.key === 'Enter') {
    e.preventDefault();
    quitOk();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    cancelQuitForm();
  }
}

// ----- health and general -----

function saveHealth() {
  quietly('set_health', { enabled: $('healthOn').checked, interval: Number($('interval').value) }).then(() => load(), () => {});
}

// ----- wiring -----

for (const b of tabButtons()) b.addEventListener('click', () => showTab(b.dataset.tab));

$('reminders').addEventListener('change', onReminderList);
$('reminders').addEventListener('click', onReminderList);
for (const b of doc.querySelectorAll('[data-quick]')) b.addEventListener('click', () => quickTime(b.dataset.quick));
$('add').addEventListener('click', addReminder);
$('ring').addEventListener('click', () => quietly('ring_now', { message: $('message').value }));

$('guardOn').addEventListener('change', saveGuard);
$('presets').addEventListener('change', (e) => {
  if (e.target.matches('input[data-key]')) saveGuard();
});
$('addDomain').addEventListener('click', addDomain);
$('domain').addEventListener('keydown', (e) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    addDomain();
  }
});
$('custom').addEventListener('click', (e) => {
  const b = e.target.closest('button[data-index]');
  if (b) removeDomain(Number(b.dataset.index));
});
$('threshold').addEventListener('input', () => { $('thresholdLabel').textContent = durLabel(STEPS[Number($('threshold').value)]); });
$('threshold').addEventListener('change', saveGuard);
$('countdown').addEventListener('input', () => { $('countdownLabel').textContent = durLabel(Number($('countdown').value)); });
$('countdown').addEventListener('change', saveGuard);
$('barkNow').addEventListener('click', () => quietly('guard_test'));

$('quitOn').addEventListener('change', onQuitBox);
$('quitOk').addEventListener('click', quitOk);
$('quitCancel').addEventListener('click', cancelQuitForm);
$('pw1').addEventListener('keydown', onQuitKey);
$('pw2').addEventListener('keydown', onQuitKey);

$('healthOn').addEventListener('change', saveHealth);
$('interval').addEventListener('input', () => { $('intervalLabel').textContent = `Every ${$('interval').value} min`; });
$('interval').addEventListener('change', saveHealth);
$('nudgeNow').addEventListener('click', () => quietly('nudge_now'));

$('autoUpdate').addEventListener('change', () => quietly('set_auto_update', { on: $('autoUpdate').checked }));
$('checkUpdates').addEventListener('click', () => quietly('check_updates'));
$('size').addEventListener('change', () => quietly('set_size', { factor: Number($('size').value) }));

doc.addEventListener('visibilitychange', updateRefresh);
// The window is hidden between uses and brought back with `tab`: what changed meanwhile elsewhere (a
// reminder that rang, a size chosen in the tray) is read again, the form state kept as at any reload.
if (native && typeof native.listen === 'function') {
  native.listen('tab', (name) => {
    showTab(name);
    load();
  });
}

load();
showTab('reminders');
