// Texts from outside that end up in the log.

const CONTROL = /[\p{Cc}\u2028\u2029]/gu;
export const CAM_TEXT_MAX = 200;

/** A stranger's text made fit for one log line: control characters removed, at most 200 characters. */
export function cleanLogText(text, max = CAM_TEXT_MAX) {
  const chars = Array.from(String(text).replace(CONTROL, ''));
  return chars.length > max ? chars.slice(0, max).join('') : chars.join('');
}

/** Lets one event through per `intervalMs` of the given clock; the others are dropped. */
export function rateLimiter(intervalMs, now) {
  let last = -Infinity;
  return () => {
    const t = now();
    if (t - last < intervalMs) return false;
    last = t;
    return true;
  };
}
