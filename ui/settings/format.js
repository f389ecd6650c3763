// The settings page's pure helpers: escaping, durations, the threshold steps and local date fields.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** A user text made safe to insert as markup (also inside double-quoted attributes). */
export function esc(text) {
  return String(text).replace(/[&<>"]/g, (c) => ENTITIES[c]);
}

/** Seconds in words: "Right away", "45 s", "2 min", "2 min 30 s". */
export function durLabel(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  if (s === 0) return 'Right away';
  if (s < 60) return `${s} s`;
  const min = Math.floor(s / 60);
  const rest = s % 60;
  return rest === 0 ? `${min} min` : `${min} min ${rest} s`;
}

/** The index of the step nearest to `seconds`; the smallest index among equally near ones. */
export function nearestStep(steps, seconds) {
  let best = 0;
  for (let i = 1; i < steps.length; i++) {
    if (Math.abs(steps[i] - seconds) < Math.abs(steps[best] - seconds)) best = i;
  }
  return best;
}

const pad = (n) => String(n).padStart(2, '0');

/** A Date as the value of a local date-and-time field: "YYYY-MM-DDTHH:MM". */
export function fieldValue(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** Now plus some minutes. */
export function inMinutes(nowMs, minutes) {
  return new Date(nowMs + minutes * 60000);
}

/** The next calendar day at 09:00 local time. */
export function tomorrowAtNine(nowMs) {
  const d = new Date(nowMs);
  d.setDate(d.getDate() + 1);
  d.setHours(9, 0, 0, 0);
  return d;
}

/** Whole Unix seconds of a field value read as local time; NaN for an empty or broken value. */
export function fireAtOf(value) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?/.exec(String(value || ''));
  if (!m) return NaN;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0));
  return Math.floor(d.getTime() / 1000);
}

const REPEAT_TEXT = { once: 'Once', daily: 'Every day', weekdays: 'Weekdays' };

/** "Once", "Every day" or "Weekdays". */
export function repeatText(repeat) {
  return REPEAT_TEXT[repeat] || REPEAT_TEXT.once;
}

/** A reminder's time in the user's locale: short month, day, hour and two-digit minutes. */
export function whenText(fireAt) {
  const d = new Date(Number(fireAt) * 1000);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

/** An address without its scheme: "www.example.org/app". */
export function withoutScheme(url) {
  return String(url || '').replace(/^[a-zA-Z][a-zA-Z0-9+.-]*:\/\//, '');
}
