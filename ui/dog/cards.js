// The overlay cards over the pet: speech bubble, notice and countdown, reminder, TV and TV hint.
import {
  STANDING, cardAnchor, fallbackHead, glide, inBox, originAboveHead, placeCard, tvSize,
} from './place.js';
import { tvUrl } from './tv.js';

export const PICK_TEXT = 'Who’s moving onto your desk? You can switch any time from the tray menu.';
export const PICK_BUTTONS = [
  { id: 'pet_dog', title: 'Puppy 🐶' },
  { id: 'pet_cat', title: 'Cat 🐱' },
  { id: 'pet_bird', title: 'Pelican 🐦' },
];
const PAW = '🐾';
const HINT_DELAY_MS = 1200;

const POP_TV = [
  { offset: 0, transform: 'scale(0.86)' }, { offset: 0.55, transform: 'scale(1.04)' },
  { offset: 0.8, transform: 'scale(0.985)' }, { offset: 1, transform: 'scale(1)' },
];
const POP_HINT = [
  { offset: 0, transform: 'scale(0.86)' }, { offset: 0.55, transform: 'scale(1.04)' }, { offset: 1, transform: 'scale(1)' },
];
const POP_REMINDER = [{ transform: 'scale(0.9)' }, { transform: 'scale(1.03)' }, { transform: 'scale(1)' }];
const POP_BANG = [
  { offset: 0, transform: 'scale(0.2)' }, { offset: 0.4, transform: 'scale(1.25)' },
  { offset: 0.62, transform: 'scale(0.9)' }, { offset: 0.82, transform: 'scale(1.08)' }, { offset: 1, transform: 'scale(1)' },
];
const PULSE = [{ transform: 'scale(1)' }, { transform: 'scale(1.08)' }, { transform: 'scale(1)' }];

function animate(el, frames, ms) {
  if (typeof el.animate !== 'function') return null;
  return el.animate(frames, { duration: ms, easing: 'ease-out' });
}

export class Cards {
  /**
   * deps: doc, geo() → PetGeometry, phase() → text, prefix() → asset prefix,
   * headPoint(standing, frame?) → {x, y} | null, invoke, log, timers.
   */
  constructor(deps) {
    this.d = deps;
    const $ = (id) => deps.doc.getElementById(id);
    this.bubble = $('bubble');
    this.countdown = $('countdown');
    this.reminder = $('reminder');
    this.tv = $('tv');
    this.tvf = $('tvf');
    this.tvhint = $('tvhint');
    this.pos = new Map();
    this.headKey = '';
    this.hintTimer = null;
    this.pulse = null;
    this.iconMode = false;
    const q = (el, sel) => el.querySelector(sel);
    this.parts = {
      bubbleText: q(this.bubble, '.text'), pills: q(this.bubble, '.pills'),
      ring: q(this.countdown, '.ring'), badge: q(this.countdown, '.badge'), row: q(this.countdown, '.row'),
      bang: q(this.countdown, '.bang'),
      time: q(this.reminder, '.time'), msg: q(this.reminder, '.msg'), icon: q(this.reminder, '.icon'),
      done: q(this.reminder, '.done'), gotIt: q(this.tvhint, '.got-it'),
    };
    this.countdown.addEventListener('click', () => this.invoke('countdown_tap'));
    this.parts.done.addEventListener('click', (e) => {
      e.stopPropagation();
      this.invoke('reminder_done');
    });
    this.reminder.addEventListener('click', () => {
      if (this.iconMode) this.invoke('reminder_done');
    });
    this.parts.gotIt.addEventListener('click', (e) => {
      e.stopPropagation();
      this.hideHint();
      this.invoke('tv_hint_done', { reason: 'got_it' });
    });
    // A hidden card is not only transparent: it leaves the accessibility tree and the focus order,
    // so that nothing on it (the reminder's "Done" before its card is up) can be reached by a
    // screen reader or the keyboard. It follows the class "on", wherever that is set.
    const follow = (el) => {
      const hidden = !this.shown(el);
      el.inert = hidden;
      if (hidden) el.setAttribute('aria-hidden', 'true');
      else el.removeAttribute('aria-hidden');
    };
    const watch = new MutationObserver((records) => {
      for (const r of records) follow(r.target);
    });
    for (const el of [this.bubble, this.countdown, this.reminder, this.tv, this.tvhint]) {
      follow(el);
      watch.observe(el, { attributes: true, attributeFilter: ['class'] });
    }
  }

  invoke(cmd, args) {
    try {
      const r = this.d.invoke(cmd, args);
      if (r && typeof r.catch === 'function') r.catch(() => {});
      return r;
    } catch {
      return undefined;
    }
  }

  winW() {
    return this.d.doc.defaultView.innerWidth;
  }

  winH() {
    return this.d.doc.defaultView.innerHeight;
  }

  shown(el) {
    return el.classList.contains('on');
  }

  standing() {
    return STANDING.has(this.d.phase());
  }

  size(el) {
    return { w: el.offsetWidth, h: el.offsetHeight };
  }

  setPos(el, p) {
    this.pos.set(el, p);
    el.style.left = `${p.x}px`;
    el.style.top = `${p.y}px`;
  }

  placeAt(el, anchor) {
    this.setPos(el, placeCard(this.size(el), anchor.cx, anchor.bottom, this.winW()));
  }

  placeAboveHead(el, gap, standing) {
    const head = this.d.headPoint(standing) || fallbackHead(this.d.geo(), this.winH());
    this.setPos(el, originAboveHead(this.size(el), head, gap, this.winW()));
  }

  // ----- the whole layout -----

  layout() {
    this.placeBubble();
    this.placeCountdown();
    this.placeReminder();
    this.placeTv(false);
    this.placeHint();
  }

  /** Any shown card under the point. */
  overlayHit(x, y) {
    for (const el of [this.bubble, this.countdown, this.reminder, this.tv, this.tvhint]) {
      if (this.shown(el) && inBox(el.getBoundingClientRect(), x, y)) return true;
    }
    return false;
  }

  anyShown() {
    return [this.bubble, this.countdown, this.reminder, this.tv, this.tvhint].some((el) => this.shown(el));
  }

  /** Whether the page paints any card: one is shown, or still fading out. */
  painting() {
    return this.anyShown() || this.fading();
  }

  /** Whether a hidden card still fades out. */
  fading() {
    const view = this.d.doc.defaultView;
    return [this.bubble, this.countdown, this.reminder, this.tv, this.tvhint].some(
      (el) => !this.shown(el) && parseFloat(view.getComputedStyle(el).opacity) > 0);
  }

  /**
   * Where the shown cards are, for a picture drawn under them by the program: each card's box as laid
   * out and as drawn now together, with room for a pop under way (at most 4 % larger), its corner
   * radius, and the tail below it.
   */
  shownBoxes() {
    const out = [];
    for (const el of [this.bubble, this.countdown, this.reminder, this.tv, this.tvhint]) {
      if (!this.shown(el)) continue;
      const r = el.getBoundingClientRect();
      const style = this.d.doc.defaultView.getComputedStyle(el);
      // (a card is only ever scaled about its centre)
      const m = new this.d.doc.defaultView.DOMMatrixReadOnly(style.transform === 'none' ? undefined : style.transform);
      const lw = r.width / (Math.hypot(m.a, m.b) || 1);
      const lh = r.height / (Math.hypot(m.c, m.d) || 1);
      const x = Math.min(r.left, r.left + (r.width - lw) / 2);
      const y = Math.min(r.top, r.top + (r.height - lh) / 2);
      const width = Math.max(r.width, lw);
      const height = Math.max(r.height, lh);
      const radius = parseFloat(style.borderTopLeftRadius) || 0;
      const popping = el.getAnimations().some((a) => a.playState === 'running');
      const gx = popping ? width * 0.02 : 0;
      const gy = popping ? height * 0.02 : 0;
      out.push({ x: x - gx, y: y - gy, width: width + 2 * gx, height: height + 2 * gy, radius });
      // (an 18 px square turned 45° on the bottom edge: 12.7 px each way from its centre)
      if (el.classList.contains('tail')) out.push({ x: x + width / 2 - 13, y: y + height - 1, width: 26, height: 14, radius: 0 });
    }
    return out;
  }

  /** The countdown and the reminder glide after the head, once per new frame. */
  trackHead(phase, frame, facingLeft) {
    const key = `${phase}|${frame}|${facingLeft}`;
    if (key === this.headKey) return;
    this.headKey = key;
    const cards = [];
    if (this.shown(this.countdown)) cards.push([this.countdown, 2]);
    if (this.shown(this.reminder)) cards.push([this.reminder, 6]);
    if (cards.length === 0) return;
    const head = this.d.headPoint(false, frame) || fallbackHead(this.d.geo(), this.winH());
    for (const [el, gap] of cards) {
      const target = originAboveHead(this.size(el), head, gap, this.winW());
      const step = glide(this.pos.get(el) || target, target);
      if (step) this.setPos(el, step);
    }
  }

  /** What the cards do when the pet enters a phase. */
  onPhase(phase) {
    if (phase === 'off' || phase === 'exit') this.hideTv('dog_left');
    else this.placeTv(true);
    if (this.hintTimer !== null) this.d.timers.clearTimeout(this.hintTimer);
    this.hintTimer = null;
    if (phase === 'sleep') {
      this.hintTimer = this.d.timers.setTimeout(() => {
        this.hintTimer = null;
        this.maybeShowTvHint();
      }, HINT_DELAY_MS);
    } else {
      this.hideHint();
    }
    if (phase === 'sleep' || phase === 'stareOut') this.placeReminder();
    // The "!" heralds a stare's card; a pet back asleep or gone has none coming (a reminder done
    // before its card showed), and a card left up would keep the sleeping pet from its cheap loop.
    if (phase === 'sleep' || phase === 'off') this.hideNotice();
  }

  // ----- speech bubble -----

  showBubble(text, buttons) {
    this.parts.bubbleText.textContent = typeof text === 'string' ? text : '';
    const pills = this.parts.pills;
    pills.replaceChildren();
    const list = Array.isArray(buttons) ? buttons : [];
    list.forEach((b, i) => {
      if (!b || typeof b !== 'object') return;
      const pill = this.d.doc.createElement('button');
      pill.type = 'button';
      pill.className = i === 0 ? 'pill primary' : 'pill';
      pill.textContent = typeof b.title === 'string' ? b.title : '';
      const id = typeof b.id === 'string' ? b.id : '';
      pill.addEventListener('click', (e) => {
        e.stopPropagation();
        this.invoke('bubble_action', { id });
      });
      pills.append(pill);
    });
    pills.hidden = pills.childElementCount === 0;
    this.bubble.classList.add('on');
    this.placeBubble();
  }

  showPetPick() {
    this.showBubble(PICK_TEXT, PICK_BUTTONS);
  }

  hideBubble() {
    this.bubble.classList.remove('on');
  }

  placeBubble() {
    if (!this.shown(this.bubble)) return;
    this.placeAt(this.bubble, cardAnchor('bubble', this.d.geo(), this.winW(), this.winH(), this.standing()));
  }

  // ----- notice and countdown -----

  placeCountdown() {
    const notice = this.countdown.classList.contains('notice');
    this.placeAboveHead(this.countdown, 2, notice);
  }

  showNotice() {
    const c = this.countdown.classList;
    c.remove('done');
    c.add('notice');
    this.parts.badge.textContent = '';
    this.clearMarks();
    this.placeAboveHead(this.countdown, 2, true);
    c.add('on');
    animate(this.parts.bang, POP_BANG, 500);
  }

  hideNotice() {
    const c = this.countdown.classList;
    if (!c.contains('notice')) return;
    c.remove('on', 'notice');
  }

  showCountdown(total, caption, _hint, marks) {
    const c = this.countdown.classList;
    c.remove('done', 'notice');
    this.setMarks(marks);
    this.countdown.title = typeof caption === 'string' ? caption : '';
    this.parts.badge.textContent = badgeText(total);
    c.add('on');
    this.placeAboveHead(this.countdown, 2, false);
  }

  updateCountdown(remaining) {
    const badge = this.parts.badge;
    badge.textContent = badgeText(remaining);
    if (remaining === 3 || remaining === 2 || remaining === 1) {
      if (this.pulse) this.pulse.cancel();
      this.pulse = animate(badge, PULSE, 320);
    }
  }

  finishCountdown(message, _hint) {
    const c = this.countdown.classList;
    c.add('done');
    c.remove('notice');
    this.parts.ring.replaceChildren(this.d.doc.createTextNode(PAW));
    this.parts.row.replaceChildren();
    this.parts.row.hidden = true;
    this.parts.badge.textContent = '';
    this.countdown.title = typeof message === 'string' ? message : '';
  }

  hideCountdown() {
    this.countdown.classList.remove('on', 'done', 'notice');
    this.clearMarks();
  }

  clearMarks() {
    this.parts.ring.replaceChildren();
    this.parts.row.replaceChildren();
    this.parts.row.hidden = true;
  }

  setMarks(marks) {
    this.clearMarks();
    const list = Array.isArray(marks) ? marks.slice(0, 3) : [];
    if (list.length === 0) this.parts.ring.append(this.d.doc.createTextNode(PAW));
    else this.parts.ring.append(this.markNode(list[0]));
    for (const m of list.slice(1)) this.parts.row.append(this.markNode(m));
    this.parts.row.hidden = list.length < 2;
  }

  markNode(mark) {
    const doc = this.d.doc;
    const m = mark && typeof mark === 'object' ? mark : {};
    const emoji = typeof m.emoji === 'string' && m.emoji ? m.emoji : '🌐';
    const text = () => {
      // A flex item of the card's row: a span there would not reach the accessibility tree.
      const mark = doc.createElement('div');
      mark.className = 'emoji';
      mark.setAttribute('role', 'img');
      mark.setAttribute('aria-label', typeof m.rule === 'string' && m.rule ? m.rule : emoji);
      mark.textContent = emoji;
      return mark;
    };
    if (typeof m.favicon !== 'string' || !m.favicon) return text();
    const img = doc.createElement('img');
    img.decoding = 'async';
    img.alt = typeof m.rule === 'string' ? m.rule : '';
    img.addEventListener('error', () => {
      this.d.log(`favicon: miss ${img.alt}`);
      if (img.isConnected) img.replaceWith(text());
    }, { once: true });
    img.src = m.favicon;
    return img;
  }

  // ----- reminder card -----

  showReminder(message, time, health, icon) {
    this.hideNotice();
    this.iconMode = health === true && typeof icon === 'string' && icon !== '';
    this.reminder.classList.toggle('icon-mode', this.iconMode);
    this.parts.time.textContent = typeof time === 'string' ? time : '';
    this.parts.msg.textContent = typeof message === 'string' ? message : '';
    this.parts.icon.textContent = typeof icon === 'string' ? icon : '';
    this.reminder.title = this.iconMode ? this.parts.msg.textContent : '';
    this.hideTv('reminder');
    this.reminder.classList.add('on');
    this.placeReminder();
    animate(this.reminder, POP_REMINDER, 320);
  }

  hideReminder() {
    this.reminder.classList.remove('on');
    // done before its card showed: the notice that announced it goes too
    this.hideNotice();
  }

  placeReminder() {
    if (!this.shown(this.reminder)) return;
    this.placeAboveHead(this.reminder, 6, false);
  }

  // ----- TV -----

  showTv(reason) {
    if (this.shown(this.tv)) return;
    this.hideBubble();
    this.hideHint();
    this.invoke('tv_hint_done', { reason: 'tv_opened' });
    // Our own notice (no service) cannot reach this page's script: the frame sandboxes it.
    const origin = this.d.tvOrigin();
    if (origin) this.tvf.removeAttribute('sandbox');
    else this.tvf.setAttribute('sandbox', '');
    this.tvf.src = tvUrl(origin, this.d.prefix());
    this.tv.classList.add('on');
    this.placeTv(false);
    animate(this.tv, POP_TV, 420);
    this.invoke('tv_state', { open: true, reason });
  }

  hideTv(reason) {
    if (!this.shown(this.tv)) return;
    this.tv.classList.remove('on');
    this.tvf.src = 'about:blank';
    this.invoke('tv_state', { open: false, reason });
  }

  toggleTv(reason) {
    if (this.shown(this.tv)) this.hideTv(reason);
    else this.showTv(reason);
  }

  placeTv(animated) {
    if (!this.shown(this.tv)) return;
    const s = tvSize(this.d.geo());
    this.tv.style.width = `${s.frameW}px`;
    this.tvf.style.width = `${s.frameW}px`;
    this.tvf.style.height = `${s.frameH}px`;
    this.tv.style.transition = animated ? '' : 'none';
    this.tv.classList.toggle('glide', animated);
    this.placeAt(this.tv, cardAnchor('tv', this.d.geo(), this.winW(), this.winH(), this.standing()));
    if (!animated) {
      void this.tv.offsetWidth;
      this.tv.style.transition = '';
    }
  }

  // ----- TV hint -----

  maybeShowTvHint() {
    const cards = () => this.anyShown();
    if (this.d.phase() !== 'sleep' || cards()) return;
    const r = this.invoke('tv_hint_check');
    if (!r || typeof r.then !== 'function') return;
    r.then((answer) => {
      if (answer !== true || this.d.phase() !== 'sleep' || cards()) return;
      this.tvhint.classList.add('on');
      this.placeHint();
      animate(this.tvhint, POP_HINT, 420);
      this.d.log('tv-hint: shown');
    }, () => {});
  }

  hideHint() {
    this.tvhint.classList.remove('on');
  }

  placeHint() {
    if (!this.shown(this.tvhint)) return;
    this.placeAt(this.tvhint, cardAnchor('tvhint', this.d.geo(), this.winW(), this.winH(), false));
  }
}

function badgeText(n) {
  return typeof n === 'number' && n > 0 ? String(n) : '';
}
